/*
 * Builds and tears down the record behind a bundle handle, and converts between the public handles
 * and the shared records they wrap. Framework code uses the conversions to hand out handles and to
 * get back at the record inside one.
 */
#include "bundle/bundle_private.h"

#include "core/core_bundle_context.h"

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <utility>

namespace cppmicroservices {

BundlePrivate::BundlePrivate(std::weak_ptr<CoreBundleContext> framework, long bundleId,
                             std::string bundleLocation, std::string name, BundleVersion bundleVersion,
                             AnyMap manifest, bool activated)
    : core(std::move(framework)), id(bundleId), location(std::move(bundleLocation)),
      symbolicName(std::move(name)), version(std::move(bundleVersion)), headers(std::move(manifest)),
      hasActivator(activated) {}

BundlePrivate::~BundlePrivate() {
  // Runs only for an activator that deactivate() has not already destroyed, since that clears the
  // pointer first. The library itself stays loaded.
  if (activator && destroyActivator) {
    destroyActivator(activator);
  }
}

std::string describe(const BundlePrivate& bundle) {
  return "Bundle " + bundle.symbolicName + " (location=" + bundle.location + ")";
}

// A null record, such as a look-up by an unknown id returns, becomes a default-constructed Bundle.
Bundle MakeBundle(const std::shared_ptr<BundlePrivate>& d) {
  return d ? Bundle(d) : Bundle();
}

std::shared_ptr<BundlePrivate> GetPrivate(const Bundle& bundle) {
  return bundle.d;
}

BundleContext MakeBundleContext(const std::shared_ptr<BundleContextPrivate>& d) {
  return BundleContext(d);
}

std::shared_ptr<BundleContextPrivate> GetPrivate(const BundleContext& context) {
  return context.d;
}

} // namespace cppmicroservices
