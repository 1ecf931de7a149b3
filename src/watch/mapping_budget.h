#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>

namespace relay::us_container::detail {

/// Each update keeps the old build's code mapped until the process ends, so a long-running host
/// that updates often runs out of mappings (vm.max_map_count). This watches the process's count:
/// past 80 % of the limit, and again past 85, 90, 95 and 99 %, it logs a warning naming how many
/// more updates fit at the rate seen so far. The count is read from the process at most once a
/// second (reading it costs more than a deploy, milliseconds once many builds are mapped); in
/// between it is the last count read plus the installs since at the rate seen so far. The watcher
/// reads it while a change settles, so that the install which follows finds it fresh.
class MappingBudget {
public:
  using Clock = std::chrono::steady_clock;

  /// `limit` 0 takes the system's vm.max_map_count; the count now is the base of the rate.
  explicit MappingBudget(std::size_t limit);

  /// When a bundle file changed: reads the count if the last read is a second old or more.
  void refresh(Clock::time_point now = Clock::now());
  /// After each bundle installed, new or as an update, from any thread. Reads the count itself only
  /// when no read was made in the last two seconds, as for an install that no change came before.
  void noteInstall(Clock::time_point now = Clock::now());

private:
  std::size_t counted(Clock::time_point now, Clock::duration oldest);

  std::mutex m_mutex;

  std::optional<std::size_t> m_limit;
  std::size_t m_base = 0;
  std::size_t m_installs = 0;
  int m_warnedLevel = 0;
  std::optional<Clock::time_point> m_readAt;
  std::size_t m_read = 0;
  std::size_t m_installsAtRead = 0;
};

/// The number of mappings of this process now (the lines of /proc/self/maps); none where unknown.
std::optional<std::size_t> mappingCount();

} // namespace relay::us_container::detail
