#pragma once

#include "core/core_bundle_context.h"

#include <mutex>

namespace cppmicroservices {

/// One start, stop or uninstall of a bundle, the system bundle's included. It holds the
/// framework's lock from construction on and, once claim() succeeds, the bundle for the calling
/// thread; on every way out it gives the bundle back (relocking first when needed) and wakes the
/// threads waiting for it. The caller's own refusals go between construction and claim().
class CoreBundleContext::Operation {
public:
  explicit Operation(CoreBundleContext& core) : core_(core), lock_(core.mutex_) {}
  ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  /// Claims `bundle` for this thread, waiting a bounded time while another thread starts or stops
  /// it. False for a re-entrant claim of the system bundle, which the caller answers by doing
  /// nothing; a re-entrant claim of any other bundle throws.
  bool claim(BundlePrivate& bundle);

  /// The lock is left while the bundle's own code runs; the claim keeps other operations out.
  void unlock() { lock_.unlock(); }
  void relock() { lock_.lock(); }

private:
  CoreBundleContext& core_;
  std::unique_lock<std::mutex> lock_;
  BundlePrivate* claimed_ = nullptr;
};

} // namespace cppmicroservices
