#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_state.h"
#include "core/log.h"

#include <bedrock/log.h>

#include <exception>
#include <memory>
#include <utility>

namespace relay::us_container {

MicroServicesContainer::MicroServicesContainer(cppmicroservices::BundleContext bundleContext,
                                               const BundlePath& path)
    : context(std::move(bundleContext)), bundlesPath(path),
      state(std::make_unique<detail::ContainerState>(manuallyLoadedBundles, manuallyLoadedServiceNames,
                                                     manuallyLoadedServices)) {}

MicroServicesContainer::MicroServicesContainer(cppmicroservices::BundleContext bundleContext,
                                               const BundlePath& path,
                                               const std::vector<std::string>& bundles,
                                               const std::vector<std::string>& services)
    : context(std::move(bundleContext)), bundlesPath(path),
      state(std::make_unique<detail::ContainerState>(manuallyLoadedBundles, manuallyLoadedServiceNames,
                                                     manuallyLoadedServices)) {
  // Not delegated: a failure here must leave without the destructor, so nothing is stopped.
  startBundles(bundles);
  loadServices(services);
}

MicroServicesContainer::~MicroServicesContainer() {
  // Calls of other threads that are still inside (a restart gives services back with the lock
  // released) end before anything goes; so do those the unload lets in.
  state->awaitCalls();
  try {
    try {
      unload();
    } catch (const std::exception& error) {
      detail::log(bedrock::log::severity::error, "Error while unloading container: ", error.what());
    } catch (...) {
      detail::log(bedrock::log::severity::error, "Unknown error while unloading container");
    }
  } catch (...) {
    // The log channel failed on the report itself; destruction goes on regardless.
  }
  state->awaitCalls();
}

} // namespace relay::us_container
