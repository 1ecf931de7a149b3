#pragma once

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

  /// `interfaceNames` in the caller's order; empty takes them from the map.
  Registration add(const std::weak_ptr<CoreBundleContext>& core, const std::shared_ptr<BundlePrivate>& owner,
                   const InterfaceMapConstPtr& service, std::vector<std::string> interfaceNames,
                   const ServiceProperties& properties);
  /// Throws std::logic_error when the registration was already withdrawn.
  void remove(const Registration& registration);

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

  mutable std::mutex mutex_;
  std::map<long, Registration> byId_;
  // By id within each class, so that withdrawing one of many services of a class costs a
  // look-up rather than a scan, and the class's services stay in registration order.
  std::unordered_map<std::string, std::map<long, Registration>> byClass_;
  std::unordered_map<long, std::map<long, Registration>> byOwner_;
};

} // namespace cppmicroservices
