/*
 * Implements a handle on a service registration: a shared pointer to it plus the interface id the
 * caller asked for. Holding a reference keeps the registration data alive but not registered, so
 * one that was once valid can convert to false. Comparison and hashing rest on the registration
 * and ignore the interface id. Calls on a reference without a registration differ: property access
 * and GetUsingBundles throw, GetBundle returns a default Bundle, and IsConvertibleTo returns
 * false.
 */
#include "bundle/bundle_private.h"
#include "service/service_registration_private.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceReferenceBase.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace cppmicroservices {

ServiceReferenceBase MakeServiceReference(std::shared_ptr<ServiceRegistrationBasePrivate> registration,
                                          const std::string& interfaceId) {
  return ServiceReferenceBase(std::move(registration), interfaceId);
}

// The caller gets its own share of the registration, which stays alive even if the reference is
// reset meanwhile.
std::shared_ptr<ServiceRegistrationBasePrivate> GetPrivate(const ServiceReferenceBase& reference) {
  return reference.d;
}

ServiceReferenceBase::ServiceReferenceBase() = default;
ServiceReferenceBase::ServiceReferenceBase(const ServiceReferenceBase& ref) = default;
ServiceReferenceBase::ServiceReferenceBase(std::shared_ptr<ServiceRegistrationBasePrivate> registration,
                                           std::string interface)
    : d(std::move(registration)), interfaceId(std::move(interface)) {}
ServiceReferenceBase::~ServiceReferenceBase() = default;
ServiceReferenceBase& ServiceReferenceBase::operator=(const ServiceReferenceBase& reference) = default;

ServiceReferenceBase::operator bool() const {
  return d && d->isRegistered();
}

ServiceReferenceBase& ServiceReferenceBase::operator=(std::nullptr_t) {
  d.reset();
  interfaceId.clear();
  return *this;
}

namespace {

// A default-constructed reference names no registration; other frameworks crash on these calls.
const std::shared_ptr<ServiceRegistrationBasePrivate>&
named(const std::shared_ptr<ServiceRegistrationBasePrivate>& registration) {
  // Tests only for a missing registration; one that has been unregistered still passes.
  if (!registration) {
    throw std::invalid_argument("The service reference is invalid");
  }
  return registration;
}

} // namespace

Any ServiceReferenceBase::GetProperty(const std::string& key) const {
  return named(d)->property(key);
}

void ServiceReferenceBase::GetPropertyKeys(std::vector<std::string>& keys) const {
  // Replaces what the caller's vector held and does not append to it.
  keys = named(d)->propertyKeys();
}

std::vector<std::string> ServiceReferenceBase::GetPropertyKeys() const {
  std::vector<std::string> keys;
  GetPropertyKeys(keys);
  return keys;
}

Bundle ServiceReferenceBase::GetBundle() const {
  if (!d || !d->isRegistered()) {
    return Bundle();
  }
  return MakeBundle(d->owner.lock());
}

std::vector<Bundle> ServiceReferenceBase::GetUsingBundles() const {
  // As with the installed framework, whose lock of the missing registration fails.
  if (!d) {
    throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
  }
  std::vector<Bundle> result;
  for (const auto& user : d->users()) {
    result.push_back(MakeBundle(user));
  }
  return result;
}

std::string ServiceReferenceBase::GetInterfaceId() const {
  return interfaceId;
}

// The name must match exactly, case included. Whether the service is still registered plays no
// part.
bool ServiceReferenceBase::IsConvertibleTo(const std::string& interfaceid) const {
  return d &&
         std::find(d->objectClasses.begin(), d->objectClasses.end(), interfaceid) != d->objectClasses.end();
}

// Orders from least to most preferred. A null reference comes before others, and two nulls are
// equivalent. Rank 5 is less than rank 10; at equal rank the higher id is less, so of ids 3 and 7
// the one with 3 counts as greater.
bool ServiceReferenceBase::operator<(const ServiceReferenceBase& reference) const {
  if (!d || !reference.d) {
    return !d && reference.d;
  }
  // Each rank is read once, so that both comparisons below use the same values.
  const int rank = d->ranking();
  const int otherRank = reference.d->ranking();
  if (rank != otherRank) {
    return rank < otherRank;
  }
  return d->id > reference.d->id;
}

// Two references to one registration are equal even when their interface ids differ.
bool ServiceReferenceBase::operator==(const ServiceReferenceBase& reference) const {
  return d == reference.d;
}

// Uses the pointer alone, as operator== does; adding interfaceId would give equal references
// different hashes.
std::size_t ServiceReferenceBase::Hash() const {
  return std::hash<std::shared_ptr<ServiceRegistrationBasePrivate>>()(d);
}

void ServiceReferenceBase::SetInterfaceId(const std::string& id) {
  interfaceId = id;
}

std::ostream& operator<<(std::ostream& os, const ServiceReferenceBase& serviceRef) {
  // Tested first, because GetPropertyKeys throws for a reference without a registration.
  if (!serviceRef) {
    return os << "Invalid service reference";
  }
  const auto bundle = serviceRef.GetBundle();
  os << "Reference for service object registered from " << bundle.GetSymbolicName() << " "
     << bundle.GetVersion() << " (";
  const auto keys = serviceRef.GetPropertyKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The separator precedes each entry but the first, giving a list such as "a=1,b=2".
    os << (i ? "," : "") << keys[i] << "=" << serviceRef.GetProperty(keys[i]).ToStringNoExcept();
  }
  return os << ")";
}

} // namespace cppmicroservices
