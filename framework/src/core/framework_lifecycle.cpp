#include "core/bundle_operation.h"
#include "core/core_bundle_context.h"

#include <cppmicroservices/BundleEvent.h>

#include <algorithm>

namespace cppmicroservices {

namespace {

bool running(Bundle::State state) {
  return state == Bundle::STATE_STARTING || state == Bundle::STATE_ACTIVE || state == Bundle::STATE_STOPPING;
}

} // namespace

void CoreBundleContext::initFramework() {
  Operation operation(*this);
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
  initFramework();
  Operation operation(*this);
  if (!operation.claim(*system_)) {
    return;
  }
  if (system_->state != Bundle::STATE_STARTING) {
    return;
  }
  system_->state = Bundle::STATE_ACTIVE;
  operation.unlock();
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
  const bool stopped = changed_.wait_for(lock, timeout, [this] { return !running(system_->state); });
  if (!stopped) {
    return FrameworkEvent(FrameworkEvent::FRAMEWORK_WAIT_TIMEDOUT, framework, std::string());
  }
  return FrameworkEvent(FrameworkEvent::FRAMEWORK_STOPPED, framework, std::string());
}

} // namespace cppmicroservices
