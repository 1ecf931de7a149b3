#include <relay/us_container/MicroServicesContainer.h>

#include "core/log.h"

#include <bedrock/log.h>

#include <iterator>
#include <utility>

namespace relay::us_container {

void MicroServicesContainer::unloadService(const std::string& name) {
  std::vector<LoadedService> taken;
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    const auto [first, last] = manuallyLoadedServices.equal_range(name);
    taken.reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (auto entry = first; entry != last; ++entry) {
      taken.push_back(std::move(entry->second));
    }
    manuallyLoadedServices.erase(first, last);
    manuallyLoadedServiceNames.erase(name);
  }

  // Given back outside the lock: the provider's release code may call into the container
  // from any thread.
  for (auto& service : taken) {
    try {
      service = LoadedService{};
    } catch (...) {
      detail::log(bedrock::log::severity::error, "Error while unloading service ", name);
    }
  }
}

void MicroServicesContainer::unloadServices(const std::vector<std::string>& names) {
  // By position and by copy: releases run bundle code, which may change the caller's vector.
  for (std::size_t position = 0; position < names.size(); ++position) {
    const std::string name = names[position];
    unloadService(name);
  }
}

void MicroServicesContainer::unloadAllServices() {
  std::vector<std::string> names;
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    names.assign(manuallyLoadedServiceNames.rbegin(), manuallyLoadedServiceNames.rend());
  }
  // As unloadServices(names) would, without copying each name again: no bundle code can reach
  // this vector.
  for (const auto& name : names) {
    unloadService(name);
  }
}

} // namespace relay::us_container
