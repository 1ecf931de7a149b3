#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "services/held_entries.h"
#include "services/holding.h"

#include <iterator>
#include <utility>

namespace relay::us_container {

void MicroServicesContainer::unloadService(const std::string& name) {
  detail::TakenServices taken;
  {
    const detail::ContainerLock lock(mutex);
    taken = detail::takeUnregistered(manuallyLoadedServices, manuallyLoadedServiceNames);
    heldChanges += taken.empty() ? 0 : 1;
  }
  detail::unloadHeld(*this, name, taken);
}

void MicroServicesContainer::unloadServices(const std::vector<std::string>& names) {
  detail::TakenServices taken;
  // By position and by copy: releases run bundle code, which may change the caller's vector.
  for (std::size_t position = 0; position < names.size(); ++position) {
    const std::string name = names[position];
    if (position == 0) {
      const detail::ContainerLock lock(mutex);
      taken = detail::takeUnregistered(manuallyLoadedServices, manuallyLoadedServiceNames);
      heldChanges += taken.empty() ? 0 : 1;
    }
    detail::unloadHeld(*this, name, taken);
  }
}

void MicroServicesContainer::unloadAllServices() {
  std::vector<std::string> names;
  detail::TakenServices taken;
  {
    const detail::ContainerLock lock(mutex);
    taken = detail::takeUnregistered(manuallyLoadedServices, manuallyLoadedServiceNames);
    heldChanges += taken.empty() ? 0 : 1;
    names.assign(manuallyLoadedServiceNames.rbegin(), manuallyLoadedServiceNames.rend());
  }
  detail::giveBack(taken);
  // As unloadServices(names) would, without copying each name again: no bundle code can reach
  // this vector.
  for (const auto& name : names) {
    detail::unloadHeld(*this, name, taken);
  }
}

namespace detail {

// The caller's `taken` may already hold entries to give back. The provider's release code may
// call into the container from any thread, so nothing is given back under the lock; an unload
// nested in another container call on this thread still holds the outer call's lock, though.
void unloadHeld(MicroServicesContainer& container, const std::string& name, TakenServices& taken) {
  {
    const detail::ContainerLock lock(ContainerAccess::mutex(container));
    auto& services = ContainerAccess::servicesUncounted(container);
    auto [entry, last] = services.equal_range(name);
    if (entry != last) {
      ++ContainerAccess::heldChanges(container);
    }
    while (entry != last) {
      taken.push_back(services.extract(entry++));
    }
    // The unload of every name goes from the greatest down, so the name is most often the last.
    auto& names = ContainerAccess::serviceNames(container);
    if (!names.empty() && *names.rbegin() == name) {
      names.erase(std::prev(names.end()));
    } else {
      names.erase(name);
    }
  }
  giveBack(taken);
}

} // namespace detail

} // namespace relay::us_container
