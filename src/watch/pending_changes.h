#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace relay::us_container::detail {

/// Files that changed and wait to be acted on. A file is due once the settle time has passed
/// since its last change and it is no longer being written, so a burst of changes makes one
/// action.
class PendingChanges {
public:
  using Clock = std::chrono::steady_clock;

  explicit PendingChanges(Clock::duration settle) : m_settle(settle) {}

  /// Notes a change of `name` at `now`; `writing` says whether the file is still open for writing.
  void note(const std::string& name, bool writing, Clock::time_point now);
  /// Notes `name` as due at `due`, to be tried again then.
  void retry(const std::string& name, Clock::time_point due);
  /// Takes out the files that are due at `now`, in name order.
  std::vector<std::string> takeDue(Clock::time_point now);
  /// When the next file falls due; none when no file waits for anything but its writer.
  std::optional<Clock::time_point> nextDue() const;
  bool empty() const noexcept { return m_pending.empty(); }

private:
  struct Pending {
    Clock::time_point due;
    bool writing = false;
  };
  Clock::duration m_settle;
  std::map<std::string, Pending> m_pending;
};

} // namespace relay::us_container::detail
