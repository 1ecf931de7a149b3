#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relay::test {

/// Ends the process with a message on standard error as soon as one watched thread has been
/// inside one step for longer than `limit`, so that a deadlock fails the run at once, saying who
/// waits where, instead of hanging it until it is killed. No time is asserted otherwise.
class Watchdog {
public:
  /// Watches the threads named by `threads`, each by its index there.
  Watchdog(std::chrono::seconds limit, std::vector<std::string> threads);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  /// Thread `index` enters `step`, a text that outlives the watchdog.
  void enter(std::size_t index, const char* step) noexcept;
  /// Thread `index` has left its step.
  void leave(std::size_t index) noexcept;

private:
  struct Slot {
    std::atomic<const char*> step{nullptr};
    std::atomic<std::int64_t> since{0};
  };

  void watch();
  std::string describe(std::int64_t now) const;

  const std::chrono::seconds m_limit;
  const std::vector<std::string> m_names;
  const std::unique_ptr<Slot[]> m_slots;
  std::mutex m_mutex;
  std::condition_variable m_stopSignal;
  bool m_stopping = false;
  std::thread m_thread;
};

} // namespace relay::test
