#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "services/give_back.h"

#include <string>
#include <vector>

namespace relay::us_container {

void MicroServicesContainer::unloadService(const std::string& name) {
  const detail::ContainerState::CallScope call(*state);
  detail::TakenServices taken;
  {
    const detail::ContainerLock lock(mutex);
    taken = state->takeUnregistered();
  }
  detail::unloadHeld(*this, name, taken);
}

void MicroServicesContainer::unloadServices(const std::vector<std::string>& names) {
  const detail::ContainerState::CallScope call(*state);
  detail::TakenServices taken;
  // By position and by copy: releases run bundle code, which may change the caller's vector.
  for (std::size_t position = 0; position < names.size(); ++position) {
    const std::string name = names[position];
    if (position == 0) {
      const detail::ContainerLock lock(mutex);
      taken = state->takeUnregistered();
    }
    detail::unloadHeld(*this, name, taken);
  }
}

// The names as they were when the call began, greatest first; a name loaded meanwhile by another
// thread stays, one unloaded meanwhile is found holding nothing.
void MicroServicesContainer::unloadAllServices() {
  const detail::ContainerState::CallScope call(*state);
  detail::TakenServices taken;
  std::vector<std::string> names;
  {
    const detail::ContainerLock lock(mutex);
    taken = state->takeUnregistered();
    names.assign(state->serviceNames().rbegin(), state->serviceNames().rend());
  }
  detail::giveBack(taken);
  for (const auto& name : names) {
    detail::unloadHeld(*this, name, taken);
  }
}

} // namespace relay::us_container
