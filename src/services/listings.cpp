#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_lock.h"
#include "core/container_state.h"
#include "core/interface_names.h"

#include <cppmicroservices/Constants.h>

#include <utility>

namespace relay::us_container {

// Both read the records alone, so that bundle code on another thread may list while a change runs.
std::vector<std::string> MicroServicesContainer::listManuallyLoadedBundles() const {
  const detail::ContainerState::CallScope call(*state);
  const detail::RecordLock lock(state->recordMutex());
  const auto& bundles = std::as_const(*state).bundles();
  std::vector<std::string> locations;
  locations.reserve(bundles.size());
  for (const auto& entry : bundles) {
    locations.push_back(entry.second);
  }
  return locations;
}

std::vector<std::string> MicroServicesContainer::listManuallyLoadedServices() const {
  const detail::ContainerState::CallScope call(*state);
  const detail::RecordLock lock(state->recordMutex());
  const auto& held = std::as_const(*state).held();
  std::vector<std::string> interfaces;
  interfaces.reserve(held.size());
  for (const auto& entry : held) {
    interfaces.push_back(detail::interfaceNamesText(entry.second.reference));
  }
  return interfaces;
}

} // namespace relay::us_container
