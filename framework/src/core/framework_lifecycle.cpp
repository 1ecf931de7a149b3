#include "core/bundle_operation.h"
#include "core/core_bundle_context.h"

#include <cppmicroservices/BundleEvent.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace cppmicroservices {

namespace {

bool running(Bundle::State state) {
  return state == Bundle::STATE_STARTING || state == Bundle::STATE_ACTIVE || state == Bundle::STATE_STOPPING;
}

} // namespace

template <class Error> void CoreBundleContext::refuseWhileStopping() const {
  const auto state = system_->state.load();
  if (state == Bundle::STATE_STOPPING && system_->operatingThread != std::this_thread::get_id()) {
    // The installed framework's words, its state as a number included.
    throw Error("INTERNAL ERROR, Illegal state, " + std::to_string(static_cast<std::uint32_t>(state)));
  }
}

void CoreBundleContext::initFramework() {
  Operation operation(*this);
  refuseWhileStopping<std::logic_error>();
  if (!operation.claim(*system_)) {
    return;
  }
  if (running(system_->state)) {
    return;
  }
  system_->context = std::make_shared<BundleContextPrivate>(system_);
  system_->state = Bundle::STATE_STARTING;
}

void CoreBundleContext::startFramework() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    refuseWhileStopping<std::runtime_error>();
  }
  initFramework();
  {
    Operation operation(*this);
    refuseWhileStopping<std::runtime_error>();
    if (!operation.claim(*system_)) {
      return;
    }
    if (system_->state != Bundle::STATE_STARTING) {
      return;
    }
    system_->state = Bundle::STATE_ACTIVE;
  }
  // Told once the start is over, so that a listener may stop the framework.
  listeners.frameworkEvent(
      FrameworkEvent(FrameworkEvent::FRAMEWORK_STARTED, MakeBundle(system_), std::string()));
}

void CoreBundleContext::stopFramework() {
  Operation operation(*this);
  if (!operation.claim(*system_)) {
    return;
  }
  if (system_->state != Bundle::STATE_STARTING && system_->state != Bundle::STATE_ACTIVE) {
    return;
  }
  system_->state = Bundle::STATE_STOPPING;
  std::vector<std::shared_ptr<BundlePrivate>> others;
  for (const auto& entry : byLocation_) {
    if (entry.second != system_->id) {
      others.push_back(installed_.at(entry.second));
    }
  }
  operation.unlock();

  listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_STOPPING, MakeBundle(system_)));
  // The installed framework stops its bundles in the reverse of its registry's order, by location.
  std::reverse(others.begin(), others.end());
  for (const auto& bundle : others) {
    try {
      stop(bundle);
    } catch (...) {
      // One bundle's failure does not keep the framework from stopping the rest.
      listeners.frameworkEvent(FrameworkEvent(FrameworkEvent::FRAMEWORK_ERROR, MakeBundle(bundle),
                                              std::string(), std::current_exception()));
    }
  }
  if (const auto context = system_->context) {
    listeners.removeAll(context);
  }
  services.unregisterAll(system_->id);
  services.releaseAll(system_->id);
  if (const auto context = system_->context) {
    context->valid = false;
  }

  operation.relock();
  for (const auto& bundle : others) {
    if (bundle->state == Bundle::STATE_RESOLVED) {
      bundle->state = Bundle::STATE_INSTALLED;
    }
  }
  system_->context.reset();
  system_->state = Bundle::STATE_RESOLVED;
}

FrameworkEvent CoreBundleContext::waitForStop(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Bundle framework = MakeBundle(system_);
  if (system_->state == Bundle::STATE_INSTALLED) {
    return FrameworkEvent(FrameworkEvent::FRAMEWORK_ERROR, framework, std::string());
  }
  const auto over = [this] { return !running(system_->state); };
  // Zero waits without limit, as with the installed framework.
  if (timeout == std::chrono::milliseconds::zero()) {
    changed_.wait(lock, over);
    return FrameworkEvent(FrameworkEvent::FRAMEWORK_STOPPED, framework, std::string());
  }
  const bool stopped = changed_.wait_for(lock, timeout, over);
  if (!stopped) {
    return FrameworkEvent(FrameworkEvent::FRAMEWORK_WAIT_TIMEDOUT, framework, std::string());
  }
  return FrameworkEvent(FrameworkEvent::FRAMEWORK_STOPPED, framework, std::string());
}

} // namespace cppmicroservices
