/*
 * Keeps a slot for each watched thread, holding its current step and the time it entered, while a
 * thread of the watchdog's own compares the slots with the limit. The slots are atomics, so enter
 * and leave take no lock and never wait for that thread. The mutex and the condition variable
 * serve only to stop it.
 */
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

// The thread is the last member, so the names and slots are complete before watch reads them.
// Members are constructed in the order of their declaration.
Watchdog::Watchdog(std::chrono::seconds stepLimit, std::vector<std::string> threads)
    : m_limit(stepLimit), m_names(std::move(threads)), m_slots(std::make_unique<Slot[]>(m_names.size())),
      m_thread([this] { watch(); }) {}

Watchdog::~Watchdog() {
  {
    // Setting the flag under the mutex keeps it from falling between watch's test of it and its
    // going to sleep, where the notification would be missed.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_stopSignal.notify_all();
  m_thread.join();
}

void Watchdog::enter(std::size_t index, const char* step) noexcept {
  // The time is stored before the step. The other way round, watch could pair a new step with an
  // old time and abort a healthy run.
  m_slots[index].since.store(nowInMilliseconds());
  m_slots[index].step.store(step);
}

void Watchdog::leave(std::size_t index) noexcept {
  m_slots[index].step.store(nullptr);
}

std::string Watchdog::describe(std::int64_t now) const {
  std::string text;
  for (std::size_t index = 0; index < m_names.size(); ++index) {
    const char* step = m_slots[index].step.load();
    text += "  " + m_names[index] + ": ";
    // The division drops the fraction: 45900 ms reads as 45 s.
    text += step == nullptr ? std::string("between steps")
                            : std::string(step) + " for " +
                                  std::to_string((now - m_slots[index].since.load()) / 1000) + " s";
    text += "\n";
  }
  return text;
}

void Watchdog::watch() {
  const std::int64_t limitInMilliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(m_limit).count();
  std::unique_lock<std::mutex> lock(m_mutex);
  // Gives true only once the watchdog is stopping. Otherwise it times out about every 250 ms, and
  // the slots are checked.
  while (!m_stopSignal.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; })) {
    const std::int64_t now = nowInMilliseconds();
    for (std::size_t index = 0; index < m_names.size(); ++index) {
      const char* step = m_slots[index].step.load();
      if (step != nullptr && now - m_slots[index].since.load() > limitInMilliseconds) {
        // Written with stdio and flushed: the process ends here without unwinding.
        std::fprintf(stderr, "WATCHDOG: %s has been in %s for more than %lld s; a deadlock is likely.\n%s",
                     m_names[index].c_str(), step, static_cast<long long>(m_limit.count()),
                     describe(now).c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  }
}

} // namespace relay::test
