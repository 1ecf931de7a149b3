#include <relay/us_container/MicroServicesContainer.h>

#include "services/held_entries.h"

#include <iterator>
#include <utility>

namespace relay::us_container {

void MicroServicesContainer::unloadService(const std::string& name) {
  detail::TakenServices unregistered;
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    unregistered = detail::takeUnregistered(manuallyLoadedServices, manuallyLoadedServiceNames);
    heldChanges += unregistered.empty() ? 0 : 1;
  }
  unloadHeld(name, std::move(unregistered));
}

void MicroServicesContainer::unloadServices(const std::vector<std::string>& names) {
  // By position and by copy: releases run bundle code, which may change the caller's vector.
  for (std::size_t position = 0; position < names.size(); ++position) {
    const std::string name = names[position];
    detail::TakenServices unregistered;
    if (position == 0) {
      const std::lock_guard<std::recursive_mutex> lock(mutex);
      unregistered = detail::takeUnregistered(manuallyLoadedServices, manuallyLoadedServiceNames);
      heldChanges += unregistered.empty() ? 0 : 1;
    }
    unloadHeld(name, std::move(unregistered));
  }
}

void MicroServicesContainer::unloadAllServices() {
  std::vector<std::string> names;
  detail::TakenServices unregistered;
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    unregistered = detail::takeUnregistered(manuallyLoadedServices, manuallyLoadedServiceNames);
    heldChanges += unregistered.empty() ? 0 : 1;
    names.assign(manuallyLoadedServiceNames.rbegin(), manuallyLoadedServiceNames.rend());
  }
  detail::giveBack(unregistered);
  // As unloadServices(names) would, without copying each name again: no bundle code can reach
  // this vector.
  for (const auto& name : names) {
    unloadHeld(name, {});
  }
}

// Takes the entries of `name` under the lock and gives them back, with `alsoTaken`, after it:
// the provider's release code may call into the container from any thread.
void MicroServicesContainer::unloadHeld(const std::string& name, detail::TakenServices alsoTaken) {
  detail::TakenServices taken = std::move(alsoTaken);
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    const auto [first, last] = manuallyLoadedServices.equal_range(name);
    taken.reserve(taken.size() + static_cast<std::size_t>(std::distance(first, last)));
    for (auto entry = first; entry != last; ++entry) {
      taken.emplace_back(name, std::move(entry->second));
    }
    if (first != last) {
      ++heldChanges;
    }
    manuallyLoadedServices.erase(first, last);
    manuallyLoadedServiceNames.erase(name);
  }
  detail::giveBack(taken);
}

} // namespace relay::us_container
