#include "console/action_worker.h"

#include <utility>

namespace relay::us_container::console {

ActionWorker::ActionWorker() : m_thread(&ActionWorker::run, this) {}

ActionWorker::~ActionWorker() {
  stop();
}

bool ActionWorker::submit(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
      return false;
    }
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
  return true;
}

void ActionWorker::stop() noexcept {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_jobs.clear();
  }
  m_wake.notify_one();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void ActionWorker::run() noexcept {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) {
        return;
      }
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job answers its own failures; nothing it throws ends the worker.
    }
  }
}

} // namespace relay::us_container::console
