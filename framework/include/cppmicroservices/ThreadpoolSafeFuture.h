#pragma once

#include "cppmicroservices/FrameworkExport.h"

#include <cstdint>
#include <future>

namespace cppmicroservices {

using ActualTask = std::packaged_task<void(bool)>;
using PostTask = std::packaged_task<void()>;

/// The result of work handed to a worker thread, which may be waited for from any thread, that
/// worker's own included: waiting there does the work in place rather than blocking the worker.
class US_Framework_EXPORT ThreadpoolSafeFuture {
public:
  ThreadpoolSafeFuture(const ThreadpoolSafeFuture& other) = default;
  ThreadpoolSafeFuture& operator=(const ThreadpoolSafeFuture& other) = default;
  ThreadpoolSafeFuture(ThreadpoolSafeFuture&& other) noexcept;
  ThreadpoolSafeFuture& operator=(ThreadpoolSafeFuture&& other) noexcept = default;
  virtual ~ThreadpoolSafeFuture();

  bool operator==(const ThreadpoolSafeFuture& rhs) const = delete;
  bool operator!=(const ThreadpoolSafeFuture& rhs) const = delete;
  bool operator<(const ThreadpoolSafeFuture& rhs) const = delete;

  /// Waits for the work and rethrows what it threw.
  virtual void get() const = 0;
  virtual void wait() const = 0;
  virtual std::future_status wait_for(const std::uint32_t& timeout_duration_ms) const = 0;

protected:
  ThreadpoolSafeFuture();
};

} // namespace cppmicroservices
