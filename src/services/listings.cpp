#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_lock.h"

#include <cppmicroservices/Constants.h>

namespace relay::us_container {

std::vector<std::string> MicroServicesContainer::listManuallyLoadedBundles() const {
  const detail::ContainerLock lock(mutex);
  std::vector<std::string> locations;
  locations.reserve(manuallyLoadedBundles.size());
  for (const auto& entry : manuallyLoadedBundles) {
    locations.push_back(entry.second);
  }
  return locations;
}

std::vector<std::string> MicroServicesContainer::listManuallyLoadedServices() const {
  const detail::ContainerLock lock(mutex);
  std::vector<std::string> interfaces;
  interfaces.reserve(manuallyLoadedServices.size());
  for (const auto& entry : manuallyLoadedServices) {
    interfaces.push_back(
        entry.second.reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS).ToString());
  }
  return interfaces;
}

} // namespace relay::us_container
