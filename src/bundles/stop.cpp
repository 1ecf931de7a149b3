#include <relay/us_container/MicroServicesContainer.h>

#include "bundles/bundle_names.h"
#include "bundles/bundle_transition.h"
#include "core/container_lock.h"
#include "core/log.h"

#include <bedrock/log.h>

#include <exception>

namespace relay::us_container {

namespace {

bool isStopped(const cppmicroservices::Bundle::State state) {
  return state == cppmicroservices::Bundle::STATE_INSTALLED ||
         state == cppmicroservices::Bundle::STATE_RESOLVED;
}

} // namespace

void MicroServicesContainer::stopAllBundles() {
  const detail::ContainerLock lock(mutex);
  stopBundles(detail::bundleNames(manuallyLoadedBundles));
}

void MicroServicesContainer::stopBundles(const std::vector<std::string>& names) {
  const detail::ContainerLock lock(mutex);
  for (const auto& name : names) {
    stopBundle(name);
  }
}

void MicroServicesContainer::stopBundle(const std::string& name) {
  const detail::ContainerLock lock(mutex);
  if (name.empty() || !context) {
    return;
  }
  // An inserting look-up, on purpose: stopping a name not recorded leaves it recorded with an
  // empty location, as the listings have always shown it.
  const std::string location = manuallyLoadedBundles[name];
  for (auto& bundle : context.GetBundles(location)) {
    // Not reached with either framework, which hand out no invalid bundle for a location. Kept as
    // a guard against a framework that does.
    if (!bundle) {
      detail::log(bedrock::log::severity::info, "Invalid bundle: ", location);
      continue;
    }
    // A failed stop is reported; the state then decides whether the bundle counts as stopped.
    // A refused one leaves the bundle and its entry as they are.
    // "stoping" is spelt as hosts match it in the log; keep it.
    try {
      if (!detail::stopOnThisThread(bundle)) {
        continue;
      }
    } catch (const std::exception& error) {
      detail::log(bedrock::log::severity::info, "Error while stoping ", location, ": ", error.what());
    } catch (...) {
      // Not reached with either framework: Stop turns whatever an activator throws into a
      // std::runtime_error. Kept as a guard against a framework that does not.
      detail::log(bedrock::log::severity::info, "Unknown error while stoping ", location);
    }
    if (isStopped(bundle.GetState())) {
      manuallyLoadedBundles.erase(name);
    } else {
      detail::log(bedrock::log::severity::info, "Did not stop ", location);
    }
  }
}

} // namespace relay::us_container
