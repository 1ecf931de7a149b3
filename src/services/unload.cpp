#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "services/give_back.h"

#include <set>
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

// Every name and its entries leave the registries in one step, greatest name first, and go back
// after the lock: a release that calls back into the container finds them gone already, and a
// name loaded meanwhile by another thread stays.
void MicroServicesContainer::unloadAllServices() {
  const detail::ContainerState::CallScope call(*state);
  detail::TakenServices unregistered;
  detail::TakenServices taken;
  std::set<std::string> names;
  {
    const detail::ContainerLock lock(mutex);
    unregistered = state->takeUnregistered();
    state->unloadEveryName(taken, names);
  }
  detail::giveBack(unregistered);
  detail::giveBack(taken);
}

} // namespace relay::us_container
