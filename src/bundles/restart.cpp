#include <relay/us_container/MicroServicesContainer.h>

#include "bundles/bundle_names.h"
#include "core/affected_services.h"
#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/log.h"
#include "services/held_entries.h"

#include <bedrock/log.h>

#include <string>
#include <unordered_map>
#include <utility>

namespace relay::us_container {

namespace {

// The remembered service names, copied: unloading and loading change the set as they go.
// Expects the container's lock held.
std::vector<std::string> serviceNameList(const MicroServicesContainer& container) {
  const auto& names = detail::ContainerAccess::serviceNames(container);
  return {names.begin(), names.end()};
}

// Loads the remembered `names` again once their bundles have started, and forgets the service id
// names among them that hold nothing now. Expects the container's lock held.
void loadAgain(MicroServicesContainer& container, const std::vector<std::string>& names) {
  container.loadServices(names);
  detail::forgetIdNamesHoldingNothing(detail::ContainerAccess::services(std::as_const(container)),
                                      detail::ContainerAccess::serviceNames(container), names);
}

} // namespace

void MicroServicesContainer::unload() {
  std::vector<std::string> bundleNames;
  std::vector<std::string> serviceNames;
  {
    const detail::ContainerLock lock(mutex);
    bundleNames = detail::bundleNames(manuallyLoadedBundles);
    serviceNames = serviceNameList(*this);
  }
  unloadServices(serviceNames);
  stopBundles(bundleNames);
}

void MicroServicesContainer::reload() {
  std::vector<std::string> bundleNames;
  std::unordered_map<std::string, std::string> locations;
  std::vector<std::string> serviceNames;
  {
    const detail::ContainerLock lock(mutex);
    bundleNames = detail::bundleNames(manuallyLoadedBundles);
    locations = manuallyLoadedBundles;
    serviceNames = serviceNameList(*this);
  }
  unload();
  {
    const detail::ContainerLock lock(mutex);
    // The stop erased the names; given their locations back, the start finds the very bundles
    // that stopped, also where a component name is no file of the directory.
    for (const auto& name : bundleNames) {
      manuallyLoadedBundles.try_emplace(name, locations.at(name));
    }
    startBundles(bundleNames);
  }
  const detail::ContainerLock lock(mutex);
  loadAgain(*this, serviceNames);
}

void MicroServicesContainer::restartBundle(const std::string& location) {
  detail::ContainerUniqueLock lock(mutex);
  for (const auto& bundle : context.GetBundles(location)) {
    if (!bundle) {
      continue;
    }
    detail::ServiceLists affected = detail::affectedServices(bundle);
    ++heldChanges;
    detail::TakenEntries taken = detail::takeHeld(manuallyLoadedServices, affected);

    // Given back with the lock released, as unloadService does: the provider's release code may
    // call into the container from any thread and wait for that call. A restart nested in another
    // container call on this thread still holds the outer call's lock through it. Releasing the
    // objects and dropping the references makes no empty LoadedService or reference for each,
    // which costs the installed framework an allocation and a lock; a reference's destructor
    // cannot fail.
    lock.unlock();
    for (auto& entry : taken) {
      try {
        entry.mapped().service = nullptr;
      } catch (...) {
        // Not reached with either framework: giving a service back throws nothing. Kept as a
        // guard against a framework that does.
        detail::log(bedrock::log::severity::error, "Error while unloading service ", location);
      }
    }
    taken.clear();
    affected.clear();
    lock.lock();

    // The stop erases the name; given its recorded location back, the start finds the very
    // bundle that stopped rather than installing it again through the bundle directory.
    const auto recorded = manuallyLoadedBundles.find(location);
    const std::string recordedLocation =
        recorded != manuallyLoadedBundles.end() ? recorded->second : std::string();
    stopBundle(location);
    if (!recordedLocation.empty()) {
      manuallyLoadedBundles.try_emplace(location, recordedLocation);
    }
    startBundle(location);
    loadAgain(*this, serviceNameList(*this));
  }
}

} // namespace relay::us_container
