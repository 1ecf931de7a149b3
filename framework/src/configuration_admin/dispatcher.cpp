#include "configuration_admin/dispatcher.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cppmicroservices::cmadmin {

Job::Job(std::function<void()> work) : work_(std::move(work)), future_(promise_.get_future().share()) {}

std::shared_ptr<Job> Job::done() {
  auto job = std::make_shared<Job>(nullptr);
  job->abandon();
  return job;
}

void Job::run() {
  std::function<void()> work;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::pending) {
      return;
    }
    state_ = State::running;
    runner_ = std::this_thread::get_id();
    work = std::move(work_);
  }
  std::exception_ptr failure;
  try {
    if (work) {
      work();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::finished;
  }
  if (failure) {
    promise_.set_exception(failure);
  } else {
    promise_.set_value();
  }
}

void Job::abandon() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::pending) {
      return;
    }
    state_ = State::finished;
    work_ = nullptr;
  }
  promise_.set_value();
}

void Job::wait(std::thread::id worker) {
  const auto self = std::this_thread::get_id();
  if (self == worker) {
    bool runHere = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (state_ == State::running && runner_ == self) {
        throw std::logic_error("a ConfigurationAdmin notification waited for its own completion, which would "
                               "never come");
      }
      runHere = state_ == State::pending;
    }
    if (runHere) {
      run();
    }
  }
  future_.wait();
}

JobFuture::JobFuture(std::shared_ptr<Job> job, std::thread::id worker)
    : job_(std::move(job)), worker_(worker) {}

void JobFuture::get() const {
  job_->wait(worker_);
  job_->future().get();
}

void JobFuture::wait() const {
  job_->wait(worker_);
}

std::future_status JobFuture::wait_for(const std::uint32_t& timeoutMs) const {
  return job_->future().wait_for(std::chrono::milliseconds(timeoutMs));
}

Dispatcher::Dispatcher() : queue_(std::make_shared<Queue>()) {
  thread_ = std::thread([queue = queue_] { serve(queue); });
  workerId_ = thread_.get_id();
}

Dispatcher::~Dispatcher() {
  stop();
}

void Dispatcher::serve(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(queue->mutex);
      queue->changed.wait(lock, [&queue] { return queue->stopping || !queue->jobs.empty(); });
      if (queue->jobs.empty()) {
        return;
      }
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    job->run();
  }
}

std::shared_ptr<Job> Dispatcher::post(std::function<void()> work) {
  auto job = std::make_shared<Job>(std::move(work));
  {
    const std::lock_guard<std::mutex> lock(queue_->mutex);
    if (!queue_->stopping) {
      queue_->jobs.push_back(job);
      queue_->changed.notify_one();
      return job;
    }
  }
  job->abandon();
  return job;
}

std::shared_ptr<ThreadpoolSafeFuture> Dispatcher::futureOf(std::shared_ptr<Job> job) const {
  return std::make_shared<JobFuture>(std::move(job), workerId_);
}

void Dispatcher::stop() {
  std::deque<std::shared_ptr<Job>> abandoned;
  {
    const std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->stopping = true;
    if (onWorker()) {
      abandoned.swap(queue_->jobs);
    }
    queue_->changed.notify_all();
  }
  for (const auto& job : abandoned) {
    job->abandon();
  }
  if (!thread_.joinable()) {
    return;
  }
  if (onWorker()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

} // namespace cppmicroservices::cmadmin
