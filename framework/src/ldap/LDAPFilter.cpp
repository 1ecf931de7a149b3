#include "ldap/ldap_filter.h"
#include "service/service_registration_private.h"
#include "util/case_folding.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/LDAPFilter.h>
#include <cppmicroservices/ServiceReferenceBase.h>

#include <iterator>
#include <stdexcept>

namespace cppmicroservices {

class LDAPFilterData {
public:
  explicit LDAPFilterData(detail::LdapFilter parsed) : filter(std::move(parsed)) {}

  const detail::LdapFilter filter;
};

namespace {

// As with the installed framework, a map whose keys differ only in case is refused, since an
// attribute could name either of them.
void requireDistinctKeys(const AnyMap& properties) {
  if (properties.GetType() == AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS) {
    return;
  }
  for (auto first = properties.begin(); first != properties.end(); ++first) {
    for (auto second = std::next(first); second != properties.end(); ++second) {
      if (detail::equalsIgnoreCase(first->first, second->first)) {
        throw std::runtime_error("Properties contain case variants of the key: " + first->first);
      }
    }
  }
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
  if (!d) {
    return false;
  }
  const auto registration = GetPrivate(reference);
  if (!registration) {
    throw std::invalid_argument("a default-constructed ServiceReference has no properties to match");
  }
  return registration->matches(d->filter);
}

bool LDAPFilter::Match(const Bundle& bundle) const {
  return d && Match(bundle.GetHeaders());
}

bool LDAPFilter::Match(const AnyMap& dictionary) const {
  if (!d) {
    return false;
  }
  requireDistinctKeys(dictionary);
  return d->filter.match(dictionary);
}

bool LDAPFilter::MatchCase(const AnyMap& dictionary) const {
  if (!d) {
    return false;
  }
  requireDistinctKeys(dictionary);
  return d->filter.matchCase(dictionary);
}

std::string LDAPFilter::ToString() const {
  return d ? d->filter.text() : std::string();
}

// Compares the parsed filters, as the installed framework does, not the texts as written.
bool LDAPFilter::operator==(const LDAPFilter& other) const {
  if (!d || !other.d) {
    return !d && !other.d;
  }
  return d->filter.canonicalText() == other.d->filter.canonicalText();
}

std::ostream& operator<<(std::ostream& os, const LDAPFilter& filter) {
  return os << filter.ToString();
}

} // namespace cppmicroservices
