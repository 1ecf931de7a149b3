#include <relay/us_container/held_services.h>

#include "core/container_access.h"
#include "core/container_lock.h"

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

} // namespace relay::us_container
