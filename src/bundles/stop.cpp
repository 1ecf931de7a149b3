#include <relay/us_container/MicroServicesContainer.h>

#include "bundles/bundle_names.h"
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
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  stopBundles(detail::bundleNames(manuallyLoadedBundles));
}

void MicroServicesContainer::stopBundles(const std::vector<std::string>& names) {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  for (const auto& name : names) {
    stopBundle(name);
  }
}

void MicroServicesContainer::stopBundle(const std::string& name) {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  if (name.empty() || !context) {
    return;
  }
  const std::string location = manuallyLoadedBundles[name];
  for (auto& bundle : context.GetBundles(location)) {
    // Not reached with either framework, which hand out no invalid bundle for a location.
    if (!bundle) {
      detail::log(bedrock::log::severity::info, "Invalid bundle: ", location);
      continue;
    }
    // A failed stop is reported; the state then decides whether the bundle counts as stopped.
    try {
      bundle.Stop();
    } catch (const std::exception& error) {
      detail::log(bedrock::log::severity::info, "Error while stoping ", location, ": ", error.what());
    } catch (...) {
      // Not reached with either framework: Stop turns whatever an activator throws into a
      // std::runtime_error.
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
