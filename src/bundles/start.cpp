#include <relay/us_container/MicroServicesContainer.h>

#include "bundles/bundle_path.h"
#include "core/log.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <exception>
#include <thread>

namespace relay::us_container {

namespace {

std::string componentName(const cppmicroservices::Bundle& bundle) {
  return bundle.GetHeaders().AtCompoundKey("ax.component.name").ToString();
}

} // namespace

void MicroServicesContainer::startAllBundles() {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  for (auto& bundle : bedrock::cppmicroservices::install(bundlesPath)) {
    // Started before its name is read: a bundle without a name stays started, unrecorded.
    bundle.Start();
    const std::string name = componentName(bundle);
    manuallyLoadedBundles[name] = bundle.GetLocation();
  }
}

void MicroServicesContainer::startBundles(const FilterTable& filterTable) {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  for (auto& bundle : bedrock::cppmicroservices::install(bundlesPath)) {
    const std::string name = componentName(bundle);
    const cppmicroservices::Any filters =
        bundle.GetHeaders().AtCompoundKey("ax.relayFilters", cppmicroservices::Any());
    if (checkFilter(filters, filterTable, name)) {
      detail::log(bedrock::log::severity::trace, "Starting bundle: ", name);
      bundle.Start();
      manuallyLoadedBundles[name] = bundle.GetLocation();
    } else {
      detail::log(bedrock::log::severity::trace, "Skipping bundle due to filtering: ", name);
    }
  }
}

void MicroServicesContainer::startBundles(const std::vector<std::string>& names) {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  for (const auto& name : names) {
    startBundle(name);
  }
}

void MicroServicesContainer::startBundle(const std::string& name) {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  if (name.empty()) {
    return;
  }
  const std::string location = manuallyLoadedBundles[name];
  std::vector<cppmicroservices::Bundle> bundles = context.GetBundles(location);
  if (bundles.empty()) {
    // A failed install is reported and passed over; the name stays recorded as it was.
    try {
      bundles = bedrock::cppmicroservices::install(detail::bundleInDirectory(bundlesPath, name));
    } catch (const std::exception& error) {
      detail::log(bedrock::log::severity::trace, "Unable to install bundle: ", location);
      detail::log(bedrock::log::severity::error, "Unable to install bundle: ", location,
                  ", cause: ", error.what());
    } catch (...) {
      detail::log(bedrock::log::severity::error, "Unable to install bundle: ", location, ", unknown error");
    }
  }
  for (auto bundle : bundles) {
    if (!bundle) {
      continue;
    }
    // Offers other threads the processor between starts; the container's lock stays held.
    std::this_thread::yield();
    bundle.Start();
    manuallyLoadedBundles[name] = bundle.GetLocation();
  }
}

} // namespace relay::us_container
