#include "core/bundle_operation.h"

#include <stdexcept>
#include <string>
#include <thread>

namespace cppmicroservices {

namespace {

// Long enough for any activator that is making progress; a wait past it is almost surely a
// cycle, which would otherwise stall both threads for good.
constexpr auto kClaimTimeout = std::chrono::seconds(10);

} // namespace

CoreBundleContext::Operation::~Operation() {
  if (!claimed_) {
    return;
  }
  if (!lock_.owns_lock()) {
    lock_.lock();
  }
  claimed_->busy = false;
  claimed_->operatingThread = {};
  core_.changed_.notify_all();
}

bool CoreBundleContext::Operation::claim(BundlePrivate& bundle) {
  const auto self = std::this_thread::get_id();
  if (bundle.busy && bundle.operatingThread == self) {
    // The framework's own nested calls (stopping the framework from a bundle's activator) do
    // nothing; a bundle asked to start or stop from inside its own start or stop would have to
    // wait for itself.
    if (&bundle == core_.system_.get()) {
      return false;
    }
    throw std::runtime_error(describe(bundle) +
                             ": cannot be started or stopped on this thread while its own start or "
                             "stop is running on it");
  }
  if (!core_.changed_.wait_for(lock_, kClaimTimeout, [&bundle] { return !bundle.busy; })) {
    throw std::runtime_error(
        describe(bundle) + ": timed out after " + std::to_string(kClaimTimeout.count()) +
        " s waiting for another thread to start or stop it; if that thread's activator is waiting for "
        "a lock that this thread holds (a container's, say), the two threads wait for each other");
  }
  bundle.busy = true;
  bundle.operatingThread = self;
  claimed_ = &bundle;
  return true;
}

} // namespace cppmicroservices
