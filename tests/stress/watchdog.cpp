#include "watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace relay::test {

namespace {

std::int64_t nowInMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

Watchdog::Watchdog(std::chrono::seconds stepLimit, std::vector<std::string> threads)
    : limit(stepLimit), names(std::move(threads)), slots(std::make_unique<Slot[]>(names.size())),
      thread([this] { watch(); }) {}

Watchdog::~Watchdog() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  stopSignal.notify_all();
  thread.join();
}

void Watchdog::enter(std::size_t index, const char* step) noexcept {
  slots[index].since.store(nowInMilliseconds());
  slots[index].step.store(step);
}

void Watchdog::leave(std::size_t index) noexcept {
  slots[index].step.store(nullptr);
}

std::string Watchdog::describe(std::int64_t now) const {
  std::string text;
  for (std::size_t index = 0; index < names.size(); ++index) {
    const char* step = slots[index].step.load();
    text += "  " + names[index] + ": ";
    text += step == nullptr ? std::string("between steps")
                            : std::string(step) + " for " +
                                  std::to_string((now - slots[index].since.load()) / 1000) + " s";
    text += "\n";
  }
  return text;
}

void Watchdog::watch() {
  const std::int64_t limitInMilliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopSignal.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping; })) {
    const std::int64_t now = nowInMilliseconds();
    for (std::size_t index = 0; index < names.size(); ++index) {
      const char* step = slots[index].step.load();
      if (step != nullptr && now - slots[index].since.load() > limitInMilliseconds) {
        // Written with stdio and flushed: the process ends here without unwinding.
        std::fprintf(stderr, "WATCHDOG: %s has been in %s for more than %lld s; a deadlock is likely.\n%s",
                     names[index].c_str(), step, static_cast<long long>(limit.count()),
                     describe(now).c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  }
}

} // namespace relay::test
