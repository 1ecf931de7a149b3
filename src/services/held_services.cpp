#include <relay/us_container/held_services.h>

#include "core/container_access.h"
#include "core/container_lock.h"

#include <set>

namespace relay::us_container {

std::vector<LoadedService> heldServices(const MicroServicesContainer& container, const std::string& name) {
  const detail::RecordLock lock(detail::ContainerAccess::state(container).recordMutex());
  const auto [first, last] = detail::ContainerAccess::state(container).held().equal_range(name);
  std::vector<LoadedService> held;
  for (auto entry = first; entry != last; ++entry) {
    held.push_back(entry->second);
  }
  return held;
}

std::vector<LoadedService> heldServices(const MicroServicesContainer& container) {
  const detail::RecordLock lock(detail::ContainerAccess::state(container).recordMutex());
  std::vector<LoadedService> held;
  std::set<cppmicroservices::ServiceReferenceU> seen;
  for (const auto& entry : detail::ContainerAccess::state(container).held()) {
    if (seen.insert(entry.second.reference).second) {
      held.push_back(entry.second);
    }
  }
  return held;
}

} // namespace relay::us_container
