/*
 * Hands one listing call at a time to a dedicated thread and reports whether it finished within a
 * limit.
 */
#include "prober.h"

namespace relay::test {

Prober::Prober() : m_thread([this] { run(); }) {}

Prober::~Prober() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_signal.notify_all();
  m_thread.join();
}

bool Prober::listsInTime(relay::us_container::MicroServicesContainer& container, std::chrono::seconds limit) {
  const std::lock_guard<std::mutex> oneAtATime(m_callMutex);
  std::unique_lock<std::mutex> lock(m_mutex);
  // Tickets tell a late answer from the current one: if call 1 timed out and finishes during call
  // 2, m_completed becomes 1, which is still below ticket 2.
  const unsigned ticket = ++m_requested;
  m_target = &container;
  m_signal.notify_all();
  return m_signal.wait_for(lock, limit, [&] { return m_completed >= ticket; });
}

void Prober::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    m_signal.wait(lock, [this] { return m_stopping || m_requested > m_completed; });
    if (m_stopping) {
      return;
    }
    const unsigned ticket = m_requested;
    relay::us_container::MicroServicesContainer* const container = m_target;
    // The caller's wait_for must take m_mutex again to return, so holding it during a blocked call
    // would defeat the limit.
    lock.unlock();
    container->listManuallyLoadedBundles();
    lock.lock();
    m_completed = ticket;
    m_signal.notify_all();
  }
}

} // namespace relay::test
