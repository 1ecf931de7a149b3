#pragma once

#include "cppmicroservices/AnyMap.h"
#include "cppmicroservices/FrameworkConfig.h"

#include <memory>
#include <ostream>
#include <string>

namespace cppmicroservices {

class Bundle;
class LDAPFilterData;
class ServiceReferenceBase;

/// A parsed LDAP filter, such as "(&(objectclass=a::B)(rank>=3))", matched against service
/// properties, bundle headers or a map. Attribute names ignore case except in MatchCase. A
/// default-constructed filter tests false and matches nothing.
class US_Framework_EXPORT LDAPFilter {
public:
  LDAPFilter();
  /// Throws std::invalid_argument for an invalid filter.
  LDAPFilter(const std::string& filter);
  LDAPFilter(const LDAPFilter& other);
  ~LDAPFilter();

  explicit operator bool() const;

  bool Match(const ServiceReferenceBase& reference) const;
  bool Match(const Bundle& bundle) const;
  bool Match(const AnyMap& dictionary) const;
  bool MatchCase(const AnyMap& dictionary) const;

  /// The filter's text as given.
  std::string ToString() const;

  bool operator==(const LDAPFilter& other) const;
  LDAPFilter& operator=(const LDAPFilter& filter);

protected:
  std::shared_ptr<LDAPFilterData> d;
};

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const LDAPFilter& filter);

} // namespace cppmicroservices
