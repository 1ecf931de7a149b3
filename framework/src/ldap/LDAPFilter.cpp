#include "ldap/ldap_filter.h"
#include "service/service_registration_private.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/LDAPFilter.h>
#include <cppmicroservices/ServiceReferenceBase.h>

#include <stdexcept>

namespace cppmicroservices {

class LDAPFilterData {
public:
  explicit LDAPFilterData(detail::LdapFilter parsed) : filter(std::move(parsed)) {}

  const detail::LdapFilter filter;
};

namespace {

// The installed framework dereferences nothing here and crashes; this one says why.
const detail::LdapFilter& parsed(const std::shared_ptr<LDAPFilterData>& d) {
  if (!d) {
    throw std::logic_error("a default-constructed LDAPFilter matches nothing");
  }
  return d->filter;
}

} // namespace

LDAPFilter::LDAPFilter() = default;

LDAPFilter::LDAPFilter(const std::string& filter)
    : d(std::make_shared<LDAPFilterData>(detail::LdapFilter::parse(filter))) {}

LDAPFilter::LDAPFilter(const LDAPFilter& other) = default;
LDAPFilter::~LDAPFilter() = default;
LDAPFilter& LDAPFilter::operator=(const LDAPFilter& filter) = default;

LDAPFilter::operator bool() const {
  return d != nullptr;
}

bool LDAPFilter::Match(const ServiceReferenceBase& reference) const {
  const auto& filter = parsed(d);
  const auto registration = GetPrivate(reference);
  if (!registration) {
    throw std::invalid_argument("a default-constructed ServiceReference has no properties to match");
  }
  return registration->matches(filter);
}

bool LDAPFilter::Match(const Bundle& bundle) const {
  return parsed(d).match(bundle.GetHeaders());
}

bool LDAPFilter::Match(const AnyMap& dictionary) const {
  return parsed(d).match(dictionary);
}

bool LDAPFilter::MatchCase(const AnyMap& dictionary) const {
  return parsed(d).matchCase(dictionary);
}

std::string LDAPFilter::ToString() const {
  return d ? d->filter.text() : std::string();
}

bool LDAPFilter::operator==(const LDAPFilter& other) const {
  return ToString() == other.ToString();
}

std::ostream& operator<<(std::ostream& os, const LDAPFilter& filter) {
  return os << filter.ToString();
}

} // namespace cppmicroservices
