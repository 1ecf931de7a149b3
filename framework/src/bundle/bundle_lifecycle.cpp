#include "bundle/shared_library.h"
#include "core/bundle_operation.h"
#include "core/core_bundle_context.h"
#include "util/case_folding.h"

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleEvent.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/FrameworkEvent.h>

#include <optional>
#include <stdexcept>

namespace cppmicroservices {

namespace {

using CreateActivator = BundleActivator* (*)();
using DestroyActivator = void (*)(BundleActivator*);
using SetOwnContext = void (*)(const std::weak_ptr<BundleContextPrivate>*);

std::string whatOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void requireInstalled(const BundlePrivate& bundle) {
  if (bundle.state == Bundle::STATE_UNINSTALLED) {
    throw std::logic_error(describe(bundle) + " is uninstalled");
  }
}

} // namespace

void CoreBundleContext::requireRunningFramework(const BundlePrivate& bundle) const {
  const auto state = system_->state.load();
  if (state == Bundle::STATE_RESOLVED || state == Bundle::STATE_INSTALLED ||
      state == Bundle::STATE_STOPPING) {
    throw std::runtime_error(describe(bundle) + " belongs to a stopped framework");
  }
}

void CoreBundleContext::warnOfActivatorHeader(const std::shared_ptr<BundlePrivate>& bundle) {
  const auto found = detail::findIgnoreCase(bundle->headers, Constants::BUNDLE_ACTIVATOR);
  if (found == bundle->headers.end() || found->second.Empty() || found->second.Type() == typeid(bool)) {
    return;
  }
  try {
    (void)any_cast<bool>(found->second);
  } catch (const BadAnyCastException&) {
    // The installed framework's words.
    listeners.frameworkEvent(
        FrameworkEvent(FrameworkEvent::FRAMEWORK_WARNING, MakeBundle(bundle),
                       std::string("Failed to read 'bundle.activator' property. Expected type : ") +
                           typeid(bool).name() + ", Found type : " + found->second.Type().name(),
                       std::current_exception()));
  }
}

void CoreBundleContext::loadActivator(BundlePrivate& bundle) {
  // The library and the context setter are stored in the bundle, so a later start skips these
  // lookups while they are still set.
  if (!bundle.library) {
    bundle.library = detail::loadLibrary(bundle.location);
  }
  if (!bundle.setOwnContext) {
    bundle.setOwnContext = reinterpret_cast<SetOwnContext>(
        detail::findSymbol(bundle.library, US_STR(US_SET_CTX_PREFIX) + bundle.symbolicName));
  }
  // Comes before the early return and before the activator is created, so a bundle without an
  // activator gets its context too and an activator's constructor runs with it already set. The
  // pointer is to a local and is good only during the call.
  if (bundle.setOwnContext) {
    const std::weak_ptr<BundleContextPrivate> context = bundle.context;
    bundle.setOwnContext(&context);
  }
  if (!bundle.hasActivator) {
    return;
  }
  const std::string suffix = bundle.symbolicName;
  void* const create = detail::findSymbol(bundle.library, US_STR(US_CREATE_ACTIVATOR_PREFIX) + suffix);
  void* const destroy = detail::findSymbol(bundle.library, US_STR(US_DESTROY_ACTIVATOR_PREFIX) + suffix);
  // Both functions are required before either is used, so no activator is created that its library
  // could not destroy.
  if (!create || !destroy) {
    throw std::runtime_error("the library at " + bundle.location + " exports no activator for " + suffix);
  }
  bundle.destroyActivator = reinterpret_cast<DestroyActivator>(destroy);
  bundle.activator = reinterpret_cast<CreateActivator>(create)();
}

void CoreBundleContext::start(const std::shared_ptr<BundlePrivate>& bundle) {
  Operation operation(*this);
  requireInstalled(*bundle);
  requireRunningFramework(*bundle);
  if (!operation.claim(*bundle)) {
    return;
  }
  requireInstalled(*bundle);
  // Checked again after the wait for the claim: a framework that began stopping meanwhile has
  // passed this bundle by, and would leave it active.
  requireRunningFramework(*bundle);
  if (bundle->state == Bundle::STATE_ACTIVE) {
    return;
  }
  const bool resolving = bundle->state == Bundle::STATE_INSTALLED;
  bundle->state = Bundle::STATE_RESOLVED;
  const auto context = std::make_shared<BundleContextPrivate>(bundle);
  bundle->context = context;
  operation.unlock();

  // The claim keeps other operations out while the states change outside the lock.
  const auto handle = MakeBundle(bundle);
  if (resolving) {
    listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_RESOLVED, handle));
  }
  bundle->state = Bundle::STATE_STARTING;
  listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_STARTING, handle));
  warnOfActivatorHeader(bundle);
  std::exception_ptr failure;
  try {
    loadActivator(*bundle);
    if (bundle->activator) {
      bundle->activator->Start(MakeBundleContext(context));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_STOPPING, handle));
    deactivate(*bundle);
  }

  operation.relock();
  if (failure) {
    bundle->state = Bundle::STATE_RESOLVED;
    bundle->context.reset();
    operation.unlock();
    listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_STOPPED, handle));
    // The real framework writes a blank after "location=" in this message only.
    throw std::runtime_error("Bundle " + bundle->symbolicName + " (location= " + bundle->location +
                             ") start failed: " + whatOf(failure));
  }
  bundle->state = Bundle::STATE_ACTIVE;
  operation.unlock();
  listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_STARTED, handle));
}

void CoreBundleContext::stop(const std::shared_ptr<BundlePrivate>& bundle) {
  if (const auto failure = stopActive(bundle)) {
    std::rethrow_exception(failure);
  }
}

std::exception_ptr CoreBundleContext::stopActive(const std::shared_ptr<BundlePrivate>& bundle) {
  Operation operation(*this);
  requireInstalled(*bundle);
  if (!operation.claim(*bundle)) {
    return nullptr;
  }
  if (bundle->state != Bundle::STATE_ACTIVE) {
    return nullptr;
  }
  bundle->state = Bundle::STATE_STOPPING;
  const auto context = bundle->context;
  operation.unlock();

  const auto handle = MakeBundle(bundle);
  listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_STOPPING, handle));
  std::optional<std::string> failure;
  if (bundle->activator) {
    try {
      bundle->activator->Stop(MakeBundleContext(context));
    } catch (...) {
      failure = whatOf(std::current_exception());
    }
  }
  deactivate(*bundle);

  operation.relock();
  bundle->state = Bundle::STATE_RESOLVED;
  bundle->context.reset();
  operation.unlock();
  listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_STOPPED, handle));
  if (failure) {
    return std::make_exception_ptr(
        std::runtime_error(describe(*bundle) + ", BundleActivator::Stop() failed: " + *failure));
  }
  return nullptr;
}

void CoreBundleContext::uninstall(const std::shared_ptr<BundlePrivate>& bundle) {
  if (bundle == system_) {
    throw std::runtime_error("Cannot uninstall a system bundle.");
  }
  if (bundle->state == Bundle::STATE_UNINSTALLED) {
    throw std::logic_error(describe(*bundle) + " is in BUNDLE_UNINSTALLED state");
  }
  // As with the installed framework, an activator that fails to stop is reported and the bundle
  // uninstalled all the same.
  std::exception_ptr stopFailure;
  try {
    if (const auto failure = stopActive(bundle)) {
      listeners.frameworkEvent(
          FrameworkEvent(FrameworkEvent::FRAMEWORK_ERROR, MakeBundle(bundle), std::string(), failure));
    }
  } catch (...) {
    stopFailure = std::current_exception();
  }
  Operation operation(*this);
  requireInstalled(*bundle);
  if (!operation.claim(*bundle)) {
    return;
  }
  requireInstalled(*bundle);
  bundle->state = Bundle::STATE_INSTALLED;
  installed_.erase(bundle->id);
  byLocation_.erase(bundle->location);
  byNameAndVersion_.erase(std::make_pair(bundle->symbolicName, bundle->version.ToString()));
  operation.unlock();
  const auto handle = MakeBundle(bundle);
  listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_UNRESOLVED, handle));
  bundle->lastModified = modificationTime();
  bundle->state = Bundle::STATE_UNINSTALLED;
  listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_UNINSTALLED, handle));
  if (stopFailure) {
    std::rethrow_exception(stopFailure);
  }
}

} // namespace cppmicroservices
