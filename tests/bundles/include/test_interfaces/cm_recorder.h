#pragma once

#include <cppmicroservices/AnyMap.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cm_test {

/// One call a cm_* bundle's consumer got from ConfigurationAdmin.
struct Call {
  std::string kind; // "updated" or "removed"
  std::string pid;  // the instance's pid for a factory, empty for a managed service
  cppmicroservices::AnyMap properties{cppmicroservices::AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS};
  std::thread::id thread;
};

/// What a cm_* bundle's consumer has been told, in order; registered beside the consumer.
class IRecorder {
public:
  virtual ~IRecorder() = default;
  /// The calls once there are at least `count`, or those there are when the deadline passes.
  virtual std::vector<Call> waitFor(std::size_t count, std::chrono::milliseconds deadline) = 0;
  virtual std::vector<Call> calls() = 0;
};

/// The recorder the bundles share.
class Recorder : public IRecorder {
public:
  std::vector<Call> waitFor(std::size_t count, std::chrono::milliseconds deadline) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, deadline, [&] { return m_calls.size() >= count; });
    return m_calls;
  }

  std::vector<Call> calls() override {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

protected:
  void record(std::string kind, std::string pid, const cppmicroservices::AnyMap& properties) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(Call{std::move(kind), std::move(pid), properties, std::this_thread::get_id()});
    m_changed.notify_all();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Call> m_calls;
};

} // namespace cm_test
