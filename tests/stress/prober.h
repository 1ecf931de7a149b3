#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace relay::test {

/// Makes one container call at a time on a thread of its own and waits a bounded time for it. A
/// call that does not return in time goes on and is awaited at destruction.
class Prober {
public:
  Prober();
  ~Prober();
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;

  /// Whether listManuallyLoadedBundles, called on the prober's thread, returned within `limit`.
  bool listsInTime(relay::us_container::MicroServicesContainer& container, std::chrono::seconds limit);

private:
  void run();

  std::mutex m_callMutex;
  std::mutex m_mutex;
  std::condition_variable m_signal;
  unsigned m_requested = 0;
  unsigned m_completed = 0;
  relay::us_container::MicroServicesContainer* m_target = nullptr;
  bool m_stopping = false;
  std::thread m_thread;
};

} // namespace relay::test
