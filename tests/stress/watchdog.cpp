#include "watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace relay::test {

Watchdog::Watchdog(std::chrono::seconds noProgressLimit, std::function<std::string()> describeThreads)
    : limit(noProgressLimit), describe(std::move(describeThreads)), thread([this] { watch(); }) {}

Watchdog::~Watchdog() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  stopSignal.notify_all();
  thread.join();
}

void Watchdog::watch() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(mutex);
  std::uint64_t seen = ticks.load(std::memory_order_relaxed);
  Clock::time_point lastChange = Clock::now();
  while (!stopSignal.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping; })) {
    const std::uint64_t now = ticks.load(std::memory_order_relaxed);
    if (now != seen) {
      seen = now;
      lastChange = Clock::now();
    } else if (Clock::now() - lastChange >= limit) {
      // Written with stdio and flushed: the process is about to end without unwinding.
      std::fprintf(stderr, "WATCHDOG: no thread made progress for %lld s; a deadlock is likely.\n%s\n",
                   static_cast<long long>(limit.count()), describe().c_str());
      std::fflush(stderr);
      std::abort();
    }
  }
}

} // namespace relay::test
