#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace relay::test {

/// Ends the process with a message on standard error when nothing has reported progress for
/// `limit`, so that a deadlock fails the run at once instead of hanging it until it is killed.
/// `describe` says what each thread was doing; it runs while those threads may be stuck, so it
/// must only read what cannot block.
class Watchdog {
public:
  Watchdog(std::chrono::seconds limit, std::function<std::string()> describe);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void progress() noexcept { ticks.fetch_add(1, std::memory_order_relaxed); }

private:
  void watch();

  const std::chrono::seconds limit;
  const std::function<std::string()> describe;
  std::atomic<std::uint64_t> ticks{0};
  std::mutex mutex;
  std::condition_variable stopSignal;
  bool stopping = false;
  std::thread thread;
};

} // namespace relay::test
