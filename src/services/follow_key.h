#pragma once

#include <cppmicroservices/ServiceReference.h>

#include <string>

namespace relay::us_container::detail {

/// What the load-all remembers a held service by while following, since a successor registered
/// with a new service id keeps it: the provider bundle's component name (its symbolic name when
/// it has none), the service's interfaces and the "component.name" property that Declarative
/// Services sets.
std::string followKey(const cppmicroservices::ServiceReferenceU& reference);

/// Whether the name `name` given to loadService selects the service of `reference`: the empty
/// name every service, an LDAP filter the services it matches, an interface name those that
/// offer it. The reference must be registered.
bool nameMatches(const std::string& name, const cppmicroservices::ServiceReferenceU& reference);

} // namespace relay::us_container::detail
