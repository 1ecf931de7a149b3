#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include "core/pending_unloads.h"

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace relay::us_container::detail {

/// The container's members, for the library's subsystems that work beside its public methods.
/// They follow the container's own rules: registries are read or changed only under `mutex`.
struct ContainerAccess {
  static std::recursive_mutex& mutex(const MicroServicesContainer& container) { return container.mutex; }
  static const cppmicroservices::BundleContext& context(const MicroServicesContainer& container) {
    return container.context;
  }
  static cppmicroservices::BundleContext& context(MicroServicesContainer& container) {
    return container.context;
  }
  static const BundlePath& bundlesPath(const MicroServicesContainer& container) {
    return container.bundlesPath;
  }
  static const std::unordered_map<std::string, std::string>&
  bundles(const MicroServicesContainer& container) {
    return container.manuallyLoadedBundles;
  }
  static const std::set<std::string>& serviceNames(const MicroServicesContainer& container) {
    return container.manuallyLoadedServiceNames;
  }
  static const std::unordered_multimap<std::string, LoadedService>&
  services(const MicroServicesContainer& container) {
    return container.manuallyLoadedServices;
  }
  static std::unordered_map<std::string, std::string>& bundles(MicroServicesContainer& container) {
    return container.manuallyLoadedBundles;
  }
  // Whoever asks for the names to write may change them: the unloads of every name under way
  // copy the names they have left first.
  static std::set<std::string>& serviceNames(MicroServicesContainer& container) {
    copyPendingNames(container.pendingUnloads, container.manuallyLoadedServiceNames, nullptr);
    return container.manuallyLoadedServiceNames;
  }
  // Not copied for the pending unloads: for an unload of every name, which copies them itself.
  static std::set<std::string>& serviceNamesUncopied(MicroServicesContainer& container) {
    return container.manuallyLoadedServiceNames;
  }
  static PendingUnload*& pendingUnloads(MicroServicesContainer& container) {
    return container.pendingUnloads;
  }
  // Not counted as a change: for the loads, which count their own changes.
  static std::unordered_multimap<std::string, LoadedService>&
  servicesUncounted(MicroServicesContainer& container) {
    return container.manuallyLoadedServices;
  }
  static std::size_t& heldChanges(MicroServicesContainer& container) { return container.heldChanges; }
  static const Obtaining*& obtaining(MicroServicesContainer& container) { return container.obtaining; }
  // Counted as a change: whoever asks for the entries to write may change them.
  static std::unordered_multimap<std::string, LoadedService>& services(MicroServicesContainer& container) {
    ++container.heldChanges;
    return container.manuallyLoadedServices;
  }
};

} // namespace relay::us_container::detail
