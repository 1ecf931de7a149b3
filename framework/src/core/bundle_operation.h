#pragma once

#include "core/core_bundle_context.h"

namespace cppmicroservices {

/// Releases a claimed bundle on every way out, relocking the framework's mutex when needed, and
/// wakes the threads waiting on it.
class CoreBundleContext::Operation {
public:
  Operation(std::unique_lock<std::mutex>& held, std::condition_variable& signal, BundlePrivate& claimed)
      : lock(held), changed(signal), bundle(claimed) {}
  ~Operation() {
    if (!lock.owns_lock()) {
      lock.lock();
    }
    bundle.busy = false;
    bundle.operatingThread = {};
    changed.notify_all();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

private:
  std::unique_lock<std::mutex>& lock;
  std::condition_variable& changed;
  BundlePrivate& bundle;
};

} // namespace cppmicroservices
