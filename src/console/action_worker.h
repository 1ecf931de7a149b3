#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace relay::us_container::console {

/// The one thread on which the console's actions run, one after another in the order they came,
/// so that no serving thread ever waits on the container.
class ActionWorker {
public:
  ActionWorker();
  /// Stops the thread (see stop()).
  ~ActionWorker();
  ActionWorker(const ActionWorker&) = delete;
  ActionWorker& operator=(const ActionWorker&) = delete;

  /// Queues `job`; false once stopping, when the job will not run.
  bool submit(std::function<void()> job);
  /// Finishes the job under way, drops those that wait, and ends the thread.
  void stop() noexcept;
  /// The worker's thread, so that the records an action writes can be told apart.
  std::thread::id threadId() const noexcept { return m_thread.get_id(); }

private:
  void run() noexcept;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::thread m_thread;
};

} // namespace relay::us_container::console
