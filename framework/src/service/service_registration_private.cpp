/*
 * Holds the changing state of one service: its properties, the ranking and key order derived from
 * them, and the objects handed out for it. Properties are normalised before they are stored, so
 * that a lookup ignoring case has one answer and callers can't override the framework's own three
 * entries. `mutex_` guards this state, and what a change displaces is moved into locals that
 * outlast the lock, because destroying it or giving it back may run foreign code. Withdrawal is
 * final: nothing here sets `registered_` back to true.
 */
#include "service/service_registration_private.h"

#include "bundle/bundle_private.h"
#include "ldap/ldap_filter.h"
#include "util/case_folding.h"

#include <cppmicroservices/Constants.h>
#include <cppmicroservices/PrototypeServiceFactory.h>
#include <cppmicroservices/ServiceFactory.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace cppmicroservices {

namespace {

// A ranking counts only if it is stored as exactly an int: an int 5 gives 5, while a long 5, a
// string or no entry gives 0.
int rankingOf(const ServiceProperties& properties) {
  const auto found = detail::findIgnoreCase(properties, Constants::SERVICE_RANKING);
  if (found == properties.end() || found->second.Type() != typeid(int)) {
    return 0;
  }
  return any_cast<int>(found->second);
}

// makeProperties and keyOrder both leave these keys to the framework, which keeps the stored
// properties and the key list in step.
bool isStandardKey(const std::string& key) {
  return detail::equalsIgnoreCase(key, Constants::SERVICE_ID) ||
         detail::equalsIgnoreCase(key, Constants::OBJECTCLASS) ||
         detail::equalsIgnoreCase(key, Constants::SERVICE_SCOPE);
}

} // namespace

// `object` must not be null. It is moved from last, after the initialisers that look into it, and
// `rank_` follows the `properties_` it reads; both rest on the order of the member declarations.
// The scope test compares addresses, which works because scopeOf returns references to the
// constants themselves.
ServiceRegistrationBasePrivate::ServiceRegistrationBasePrivate(
    std::weak_ptr<CoreBundleContext> framework, const std::shared_ptr<BundlePrivate>& registrant,
    long serviceId, std::vector<std::string> interfaces, InterfaceMapConstPtr object,
    ServiceProperties initial, std::vector<std::string> orderedKeys)
    : core(std::move(framework)), owner(registrant), ownerId(registrant->id), id(serviceId),
      objectClasses(std::move(interfaces)), factoryScoped_(object->count(detail::FactoryInterfaceId()) != 0),
      prototypeScoped_(&scopeOf(*object) == &Constants::SCOPE_PROTOTYPE), properties_(std::move(initial)),
      keys_(std::move(orderedKeys)), rank_(rankingOf(properties_)), service_(std::move(object)) {
  if (factoryScoped_) {
    factory_ = std::static_pointer_cast<ServiceFactory>(service_->at(detail::FactoryInterfaceId()));
  }
}

ServiceRegistrationBasePrivate::~ServiceRegistrationBasePrivate() = default;

const std::string& ServiceRegistrationBasePrivate::scopeOf(const InterfaceMap& service) {
  const auto found = service.find(detail::FactoryInterfaceId());
  if (found == service.end()) {
    return Constants::SCOPE_SINGLETON;
  }
  const auto* factory = static_cast<ServiceFactory*>(found->second.get());
  return dynamic_cast<const PrototypeServiceFactory*>(factory) ? Constants::SCOPE_PROTOTYPE
                                                               : Constants::SCOPE_BUNDLE;
}

// Two given keys that differ only in case, such as Color and color, throw, as a lookup could find
// either. A caller's entry for a standard key is dropped however it is capitalised, since a
// variant spelling would otherwise stand beside the framework's value.
ServiceProperties
ServiceRegistrationBasePrivate::makeProperties(const ServiceProperties& given, long id,
                                               const std::vector<std::string>& objectClasses,
                                               const std::string& scope) {
  for (auto first = given.begin(); first != given.end(); ++first) {
    for (auto second = std::next(first); second != given.end(); ++second) {
      if (detail::equalsIgnoreCase(first->first, second->first)) {
        throw std::runtime_error("Properties contain case variants of the key: " + first->first);
      }
    }
  }
  ServiceProperties result;
  for (const auto& [key, value] : given) {
    if (!isStandardKey(key)) {
      result.emplace(key, value);
    }
  }
  result[Constants::SERVICE_ID] = Any(id);
  result[Constants::OBJECTCLASS] = Any(objectClasses);
  result[Constants::SERVICE_SCOPE] = Any(scope);
  return result;
}

std::vector<std::string> ServiceRegistrationBasePrivate::keyOrder(const ServiceProperties& given) {
  std::vector<std::string> order{Constants::SERVICE_SCOPE, Constants::SERVICE_ID, Constants::OBJECTCLASS};
  for (const auto& entry : given) {
    if (!isStandardKey(entry.first)) {
      order.push_back(entry.first);
    }
  }
  return order;
}

bool ServiceRegistrationBasePrivate::isRegistered() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return registered_;
}

int ServiceRegistrationBasePrivate::ranking() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return rank_;
}

Any ServiceRegistrationBasePrivate::property(const std::string& key) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = detail::findIgnoreCase(properties_, key);
  return found != properties_.end() ? found->second : Any();
}

std::vector<std::string> ServiceRegistrationBasePrivate::propertyKeys() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return keys_;
}

bool ServiceRegistrationBasePrivate::matches(const detail::LdapFilter& filter) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return filter.match(properties_);
}

// Replaces the whole set instead of merging: a key missing from `given` is gone afterwards, and
// without a ranking the service falls back to 0. The id, interfaces and scope are kept.
void ServiceRegistrationBasePrivate::setProperties(ServiceProperties given) {
  ServiceProperties replaced;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!registered_) {
      throw std::logic_error("Service is unregistered");
    }
    replaced = makeProperties(given, id, objectClasses,
                              prototypeScoped_
                                  ? Constants::SCOPE_PROTOTYPE
                                  : (factoryScoped_ ? Constants::SCOPE_BUNDLE : Constants::SCOPE_SINGLETON));
    // A throw from makeProperties comes before this point and leaves the old set untouched. The
    // swap puts the old values in `replaced`, declared outside the locked block so that their
    // destructors run unlocked.
    std::swap(replaced, properties_);
    keys_ = keyOrder(given);
    rank_ = rankingOf(properties_);
  }
}

// Skips the factory's own id, which stands first in a factory's list, so that a reference names an
// interface the factory serves; the first name is used when nothing else is listed.
const std::string& ServiceRegistrationBasePrivate::defaultInterfaceId() const {
  for (const auto& name : objectClasses) {
    if (name != detail::FactoryInterfaceId()) {
      return name;
    }
  }
  return objectClasses.front();
}

bool ServiceRegistrationBasePrivate::withdraw() {
  InterfaceMapConstPtr released;
  std::shared_ptr<ServiceFactory> releasedFactory;
  std::vector<ServiceUse> releasedUses;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!registered_) {
      return false;
    }
    registered_ = false;
    released = std::move(service_);
    releasedFactory = std::move(factory_);
    // Prototype objects first, then each bundle's own, in the installed framework's order.
    releasedUses = std::move(prototypes_);
    // A moved-from vector has no guaranteed content, hence the clear. With prototypes P and Q,
    // uses by bundles 5 and 3 and a retiring use R, the collected order is P, Q, 3, 5, R.
    prototypes_.clear();
    for (auto& entry : uses_) {
      releasedUses.push_back(std::move(entry.second));
    }
    uses_.clear();
    std::move(retiring_.begin(), retiring_.end(), std::back_inserter(releasedUses));
    retiring_.clear();
  }
  giveBack(std::move(releasedFactory), std::move(releasedUses));
  return true;
}

} // namespace cppmicroservices
