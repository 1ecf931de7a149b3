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
    const detail::ChangeLock lock({mutex, *state}, "unloadService", [this, name] { unloadService(name); });
    if (lock.queued()) {
      return;
    }
    taken = state->takeUnregistered();
    state->unloadName(name, taken);
  }
  {
    const detail::BundleCode releasing({mutex, *state});
    detail::giveBack(taken);
  }
}

void MicroServicesContainer::unloadServices(const std::vector<std::string>& names) {
  const detail::ContainerState::CallScope call(*state);
  detail::TakenServices taken;
  // By position and by copy: releases run bundle code, which may change the caller's vector.
  for (std::size_t position = 0; position < names.size(); ++position) {
    const std::string name = names[position];
    if (position == 0) {
      const detail::ChangeLock lock({mutex, *state}, "unloadServices",
                                    [this, names] { unloadServices(names); });
      if (lock.queued()) {
        return;
      }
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
    const detail::ChangeLock lock({mutex, *state}, "unloadAllServices", [this] { unloadAllServices(); });
    if (lock.queued()) {
      return;
    }
    taken = state->takeUnregistered();
    names.assign(state->serviceNames().rbegin(), state->serviceNames().rend());
  }
  {
    const detail::BundleCode releasing({mutex, *state});
    detail::giveBack(taken);
  }
  for (const auto& name : names) {
    detail::unloadHeld(*this, name, taken);
  }
}

} // namespace relay::us_container
