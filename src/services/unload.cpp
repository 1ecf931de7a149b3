#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "services/give_back.h"

#include <memory>
#include <set>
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

// Every name and its entries leave the registries in one step and go back after the lock,
// greatest name first: a release that calls back into the container finds them gone already, and
// a name loaded meanwhile by another thread stays. Entries under a name not remembered (left by an
// interrupted load) are not unloaded here and go back to the registry at the end, unless their
// service is no longer registered. The others go back whether registered or not, so their
// references are not tested: that test costs the installed framework a lock each.
void MicroServicesContainer::unloadAllServices() {
  const detail::ContainerState::CallScope call(*state);
  detail::HeldServices held;
  std::set<std::string> names;
  {
    const detail::ChangeLock lock({mutex, *state}, "unloadAllServices", [this] { unloadAllServices(); });
    if (lock.queued()) {
      return;
    }
    state->takeEverything(held, names);
  }
  {
    const detail::BundleCode releasing({mutex, *state});
    detail::giveBackNamed(held, names);
  }
  // What is left goes back on the serial path, so that no change lands while another thread's
  // bundle code runs; queued behind that code when it does.
  auto left = std::make_shared<detail::HeldServices>(std::move(held));
  const detail::ChangeLock lock({mutex, *state}, "unloadAllServices",
                                [this, left] { state->restoreHeld(*left); });
  if (!lock.queued()) {
    state->restoreHeld(*left);
  }
}

} // namespace relay::us_container
