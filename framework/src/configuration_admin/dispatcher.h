#pragma once

#include <cppmicroservices/ThreadpoolSafeFuture.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace cppmicroservices::cmadmin {

/// One piece of work for the dispatcher's thread, run at most once: by that thread in turn, or
/// in place by a wait on that same thread.
class Job {
public:
  explicit Job(std::function<void()> work);
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() = default;

  /// A job already done, for work there is nobody to do for.
  static std::shared_ptr<Job> done();

  /// Runs the work unless it has run or is running.
  void run();
  /// Completes the job without running it.
  void abandon();
  /// Waits until the job is done; on `worker`'s thread a job not yet begun is run in place, and a
  /// job waiting for itself throws std::logic_error rather than blocking forever.
  void wait(std::thread::id worker);
  const std::shared_future<void>& future() const noexcept { return future_; }

private:
  enum class State { pending, running, finished };

  std::mutex mutex_;
  State state_ = State::pending;
  std::thread::id runner_;
  std::function<void()> work_;
  std::promise<void> promise_;
  std::shared_future<void> future_;
};

/// The ThreadpoolSafeFuture of a job.
class JobFuture final : public ThreadpoolSafeFuture {
public:
  JobFuture(std::shared_ptr<Job> job, std::thread::id worker);

  void get() const override;
  void wait() const override;
  std::future_status wait_for(const std::uint32_t& timeoutMs) const override;
  const std::shared_future<void>& sharedFuture() const noexcept { return job_->future(); }

private:
  std::shared_ptr<Job> job_;
  std::thread::id worker_;
};

/// One thread that runs jobs in the order they were posted, so that the notifications of one
/// configuration arrive in the order of its changes.
class Dispatcher {
public:
  Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  ~Dispatcher();

  /// Queues the work; after stop() the job returned is already done and the work never runs.
  std::shared_ptr<Job> post(std::function<void()> work);
  std::shared_ptr<ThreadpoolSafeFuture> futureOf(std::shared_ptr<Job> job) const;
  bool onWorker() const noexcept { return std::this_thread::get_id() == workerId_; }
  std::thread::id workerId() const noexcept { return workerId_; }

  /// Runs what is queued and ends the thread. Called on the thread itself, it abandons what is
  /// queued and lets the thread end when its current job returns.
  void stop();

private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> jobs;
    bool stopping = false;
  };

  static void serve(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
  std::thread::id workerId_;
};

} // namespace cppmicroservices::cmadmin
