#include "service/service_registry.h"

#include "bundle/bundle_private.h"
#include "ldap/ldap_filter.h"
#include "util/interface_names.h"

#include <cppmicroservices/ServiceEvent.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace cppmicroservices {

namespace {

// Service ids run on across all frameworks of the process, as the real framework's do.
long nextServiceId() {
  static std::atomic<long> next{1};
  return next++;
}

} // namespace

ServiceRegistry::Registration ServiceRegistry::add(const std::weak_ptr<CoreBundleContext>& core,
                                                   const std::shared_ptr<BundlePrivate>& owner,
                                                   const InterfaceMapConstPtr& service,
                                                   std::vector<std::string> interfaceNames,
                                                   const ServiceProperties& properties) {
  if (!service || service->empty()) {
    throw std::invalid_argument("Can't register empty InterfaceMap as a service");
  }
  const bool factory = service->count(detail::FactoryInterfaceId()) != 0;
  // A factory's map names its interfaces without objects; any other map needs one for each.
  for (const auto& entry : *service) {
    if (!entry.second && !factory) {
      throw std::invalid_argument("Can't register as null class");
    }
  }
  if (interfaceNames.empty()) {
    for (const auto& entry : *service) {
      if (entry.first != detail::FactoryInterfaceId()) {
        interfaceNames.push_back(entry.first);
      }
    }
  }
  std::vector<std::string> objectClasses;
  if (factory) {
    objectClasses.push_back(detail::FactoryInterfaceId());
  }
  for (const auto& given : interfaceNames) {
    std::string name = detail::withoutLeadingColons(given);
    if (name != detail::FactoryInterfaceId() &&
        std::find(objectClasses.begin(), objectClasses.end(), name) == objectClasses.end()) {
      objectClasses.push_back(std::move(name));
    }
  }

  Registration registration;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const long id = nextServiceId();
    registration = std::make_shared<ServiceRegistrationBasePrivate>(
        core, owner, id, objectClasses, service,
        ServiceRegistrationBasePrivate::makeProperties(properties, id, objectClasses,
                                                       ServiceRegistrationBasePrivate::scopeOf(*service)),
        ServiceRegistrationBasePrivate::keyOrder(properties));
    byId_.emplace(id, registration);
    byOwner_[owner->id].emplace(id, registration);
    for (const auto& name : registration->objectClasses) {
      byClass_[name].emplace(id, registration);
    }
  }
  listeners_.serviceChanged(
      listeners_.serviceReceivers(*registration),
      ServiceEvent(ServiceEvent::SERVICE_REGISTERED,
                   MakeServiceReference(registration, registration->defaultInterfaceId())));
  return registration;
}

void ServiceRegistry::erase(const Registration& registration) {
  byId_.erase(registration->id);
  if (const auto owned = byOwner_.find(registration->ownerId); owned != byOwner_.end()) {
    owned->second.erase(registration->id);
    if (owned->second.empty()) {
      byOwner_.erase(owned);
    }
  }
  for (const auto& name : registration->objectClasses) {
    const auto found = byClass_.find(name);
    if (found == byClass_.end()) {
      continue;
    }
    found->second.erase(registration->id);
    if (found->second.empty()) {
      byClass_.erase(found);
    }
  }
}

void ServiceRegistry::remove(const Registration& registration) {
  if (!registration->isRegistered()) {
    throw std::logic_error("Service is unregistered");
  }
  if (!registration->beginUnregistering()) {
    return;
  }
  // Out of the look-ups before its listeners hear of it, as with the installed framework; the
  // service itself stays usable until they are done.
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = byId_.find(registration->id);
    if (found == byId_.end() || found->second != registration) {
      throw std::logic_error("Service is unregistered");
    }
    erase(registration);
  }
  listeners_.serviceChanged(
      listeners_.serviceReceivers(*registration),
      ServiceEvent(ServiceEvent::SERVICE_UNREGISTERING,
                   MakeServiceReference(registration, registration->defaultInterfaceId())));
  registration->withdraw();
}

void ServiceRegistry::setProperties(const Registration& registration, ServiceProperties properties) {
  const auto before = listeners_.serviceReceivers(*registration);
  registration->setProperties(std::move(properties));
  const auto reference = MakeServiceReference(registration, registration->defaultInterfaceId());
  const auto now = listeners_.serviceReceivers(*registration);
  listeners_.serviceChanged(now, ServiceEvent(ServiceEvent::SERVICE_MODIFIED, reference));
  listeners_.serviceChanged(before, ServiceEvent(ServiceEvent::SERVICE_MODIFIED_ENDMATCH, reference), now);
}

std::vector<ServiceRegistry::Registration> ServiceRegistry::find(const std::string& clazz,
                                                                 const std::string& filter) const {
  std::optional<detail::LdapFilter> ldap;
  if (!filter.empty()) {
    ldap = detail::LdapFilter::parse(filter);
  }
  const auto offers = [&clazz](const Registration& registration) {
    return clazz.empty() || std::find(registration->objectClasses.begin(), registration->objectClasses.end(),
                                      clazz) != registration->objectClasses.end();
  };

  std::vector<Registration> result;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (ldap && ldap->serviceIdEquality()) {
    const auto found = byId_.find(*ldap->serviceIdEquality());
    if (found != byId_.end() && offers(found->second)) {
      result.push_back(found->second);
    }
    return result;
  }

  const auto keep = [&](const Registration& registration) {
    if (!ldap || registration->matches(*ldap)) {
      result.push_back(registration);
    }
  };
  if (clazz.empty()) {
    for (const auto& entry : byId_) {
      keep(entry.second);
    }
    return result;
  }
  const auto found = byClass_.find(clazz);
  if (found == byClass_.end()) {
    return result;
  }
  for (const auto& entry : found->second) {
    keep(entry.second);
  }
  std::vector<std::pair<int, Registration>> ranked;
  ranked.reserve(result.size());
  for (auto& registration : result) {
    ranked.emplace_back(registration->ranking(), std::move(registration));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(-static_cast<long long>(a.first), a.second->id) <
           std::make_tuple(-static_cast<long long>(b.first), b.second->id);
  });
  result.clear();
  for (auto& entry : ranked) {
    result.push_back(std::move(entry.second));
  }
  return result;
}

std::vector<ServiceRegistry::Registration> ServiceRegistry::registeredBy(long bundleId) const {
  std::vector<Registration> result;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (const auto owned = byOwner_.find(bundleId); owned != byOwner_.end()) {
    for (const auto& entry : owned->second) {
      result.push_back(entry.second);
    }
  }
  return result;
}

std::vector<ServiceRegistry::Registration> ServiceRegistry::usedBy(long bundleId) const {
  std::vector<Registration> result;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : byId_) {
    if (entry.second->usedBy(bundleId)) {
      result.push_back(entry.second);
    }
  }
  return result;
}

void ServiceRegistry::unregisterAll(long bundleId) {
  for (const auto& registration : registeredBy(bundleId)) {
    try {
      remove(registration);
    } catch (const std::logic_error&) {
      // Unregistered meanwhile by its own registration handle.
    }
  }
}

void ServiceRegistry::releaseAll(long bundleId) {
  for (const auto& registration : usedBy(bundleId)) {
    registration->dropUser(bundleId);
  }
}

} // namespace cppmicroservices
