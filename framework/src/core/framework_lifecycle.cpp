#include "core/bundle_operation.h"
#include "core/core_bundle_context.h"

#include <algorithm>

namespace cppmicroservices {

namespace {

bool running(Bundle::State state) {
  return state == Bundle::STATE_STARTING || state == Bundle::STATE_ACTIVE || state == Bundle::STATE_STOPPING;
}

} // namespace

void CoreBundleContext::initFramework() {
  Operation operation(*this);
  if (!operation.claim(*system)) {
    return;
  }
  if (running(system->state)) {
    return;
  }
  system->context = std::make_shared<BundleContextPrivate>(system);
  system->state = Bundle::STATE_STARTING;
}

void CoreBundleContext::startFramework() {
  initFramework();
  Operation operation(*this);
  if (!operation.claim(*system)) {
    return;
  }
  if (system->state == Bundle::STATE_STARTING) {
    system->state = Bundle::STATE_ACTIVE;
  }
}

void CoreBundleContext::stopFramework() {
  Operation operation(*this);
  if (!operation.claim(*system)) {
    return;
  }
  if (system->state != Bundle::STATE_STARTING && system->state != Bundle::STATE_ACTIVE) {
    return;
  }
  system->state = Bundle::STATE_STOPPING;
  std::vector<std::shared_ptr<BundlePrivate>> others;
  for (const auto& entry : installed) {
    if (entry.second != system) {
      others.push_back(entry.second);
    }
  }
  operation.unlock();

  // Latest installed first, so that bundles go before the ones they were installed after.
  std::reverse(others.begin(), others.end());
  for (const auto& bundle : others) {
    try {
      stop(bundle);
    } catch (...) {
      // One bundle's failure does not keep the framework from stopping the rest.
    }
  }
  services.unregisterAll(system->id);
  services.releaseAll(system->id);
  if (const auto context = system->context) {
    context->valid = false;
  }

  operation.relock();
  for (const auto& bundle : others) {
    if (bundle->state == Bundle::STATE_RESOLVED) {
      bundle->state = Bundle::STATE_INSTALLED;
    }
  }
  system->context.reset();
  system->state = Bundle::STATE_RESOLVED;
}

FrameworkEvent CoreBundleContext::waitForStop(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex);
  const Bundle framework = MakeBundle(system);
  if (system->state == Bundle::STATE_INSTALLED) {
    return FrameworkEvent(FrameworkEvent::FRAMEWORK_ERROR, framework, std::string());
  }
  const bool stopped = changed.wait_for(lock, timeout, [this] { return !running(system->state); });
  if (!stopped) {
    return FrameworkEvent(FrameworkEvent::FRAMEWORK_WAIT_TIMEDOUT, framework, std::string());
  }
  return FrameworkEvent(FrameworkEvent::FRAMEWORK_STOPPED, framework, std::string());
}

} // namespace cppmicroservices
