#pragma once

#include "service/service_listeners.h"
#include "service/service_registration_private.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cppmicroservices {

/// The framework's registered services, indexed by id and by interface name.
class ServiceRegistry {
public:
  using Registration = std::shared_ptr<ServiceRegistrationBasePrivate>;

  /// Service events go to `listeners`, which must outlive the registry.
  explicit ServiceRegistry(ServiceListeners& listeners) : listeners_(listeners) {}

  /// `interfaceNames` in the caller's order; empty takes them from the map.
  Registration add(const std::weak_ptr<CoreBundleContext>& core, const std::shared_ptr<BundlePrivate>& owner,
                   const InterfaceMapConstPtr& service, std::vector<std::string> interfaceNames,
                   const ServiceProperties& properties);
  /// Throws std::logic_error when the registration was already withdrawn; returns at once while
  /// another thread withdraws it. Listeners hear SERVICE_UNREGISTERING once look-ups no longer
  /// find it, while it is still usable.
  void remove(const Registration& registration);
  /// Replaces the properties and tells the listeners: SERVICE_MODIFIED to those that match now,
  /// SERVICE_MODIFIED_ENDMATCH to those that matched before only.
  void setProperties(const Registration& registration, ServiceProperties properties);

  /// Every service in registration order when `clazz` is empty, else those offering `clazz` by
  /// descending ranking and ascending id; either matching `filter` when given.
  std::vector<Registration> find(const std::string& clazz, const std::string& filter) const;

  std::vector<Registration> registeredBy(long bundleId) const;
  std::vector<Registration> usedBy(long bundleId) const;
  /// Withdraws every service of the bundle, and ends every use it made.
  void unregisterAll(long bundleId);
  void releaseAll(long bundleId);

private:
  void erase(const Registration& registration);

  ServiceListeners& listeners_;
  mutable std::mutex mutex_;
  std::map<long, Registration> byId_;
  // By id within each class, so that withdrawing one of many services of a class costs a
  // look-up rather than a scan, and the class's services stay in registration order.
  std::unordered_map<std::string, std::map<long, Registration>> byClass_;
  std::unordered_map<long, std::map<long, Registration>> byOwner_;
};

} // namespace cppmicroservices
