#include <relay/us_container/MicroServicesContainer.h>

#include "bundles/bundle_names.h"
#include "core/log.h"

#include <bedrock/log.h>

#include <set>
#include <utility>

namespace relay::us_container {

namespace {

// The services of `bundle` and of every bundle that uses them, directly or through others.
// Each bundle is examined once, so bundles that use each other end the walk.
std::vector<cppmicroservices::ServiceReferenceU> affectedServices(const cppmicroservices::Bundle& bundle) {
  std::set<cppmicroservices::Bundle> toVisit{bundle};
  std::set<cppmicroservices::Bundle> visited;
  std::vector<cppmicroservices::ServiceReferenceU> affected;
  while (!toVisit.empty()) {
    const cppmicroservices::Bundle current = *toVisit.begin();
    visited.insert(current);
    toVisit.erase(toVisit.begin());
    for (const auto& reference : current.GetRegisteredServices()) {
      affected.push_back(reference);
      for (const auto& user : reference.GetUsingBundles()) {
        if (visited.count(user) == 0) {
          toVisit.insert(user);
        }
      }
    }
  }
  return affected;
}

// Drops every entry holding one of `references`. The entries of one reference are taken out of
// the map before they die: giving a service back runs bundle code, which may call back into the
// container on this thread and change the map under a running walk.
void dropHeld(std::unordered_multimap<std::string, LoadedService>& held,
              const std::vector<cppmicroservices::ServiceReferenceU>& references) {
  for (const auto& reference : references) {
    std::vector<LoadedService> dropped;
    for (auto entry = held.begin(); entry != held.end();) {
      if (entry->second.reference == reference) {
        dropped.push_back(std::move(entry->second));
        entry = held.erase(entry);
      } else {
        ++entry;
      }
    }
  }
}

} // namespace

void MicroServicesContainer::unload() {
  std::vector<std::string> bundleNames;
  std::vector<std::string> serviceNames;
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    bundleNames = detail::bundleNames(manuallyLoadedBundles);
    serviceNames.assign(manuallyLoadedServiceNames.begin(), manuallyLoadedServiceNames.end());
  }
  unloadServices(serviceNames);
  stopBundles(bundleNames);
}

void MicroServicesContainer::reload() {
  std::vector<std::string> bundleNames;
  std::vector<std::string> serviceNames;
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    bundleNames = detail::bundleNames(manuallyLoadedBundles);
    serviceNames.assign(manuallyLoadedServiceNames.begin(), manuallyLoadedServiceNames.end());
  }
  unload();
  startBundles(bundleNames);
  loadServices(serviceNames);
}

void MicroServicesContainer::restartBundle(const std::string& name) {
  std::unique_lock<std::recursive_mutex> lock(mutex);
  for (const auto& bundle : context.GetBundles(name)) {
    if (!bundle) {
      continue;
    }
    std::vector<cppmicroservices::ServiceReferenceU> affected = affectedServices(bundle);
    dropHeld(manuallyLoadedServices, affected);

    lock.unlock();
    for (auto& reference : affected) {
      try {
        reference = cppmicroservices::ServiceReferenceU();
      } catch (...) {
        detail::log(bedrock::log::severity::error, "Error while unloading service ", name);
      }
    }
    affected.clear();
    lock.lock();

    stopBundle(name);
    startBundle(name);
    loadServices(
        std::vector<std::string>(manuallyLoadedServiceNames.begin(), manuallyLoadedServiceNames.end()));
  }
}

} // namespace relay::us_container
