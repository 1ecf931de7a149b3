#pragma once

#include <cppmicroservices/ServiceReference.h>

#include <string>
#include <vector>

namespace relay::us_container::detail {

/// The name the frameworks put first in a service factory's "objectclass": a marker of how the
/// service is made, not an interface anyone can obtain it under.
inline constexpr const char* factoryMarker = "org.cppmicroservices.factory";

/// The interface names of `reference`'s registration: its "objectclass" without the factory
/// marker; empty when the property is no list of names.
std::vector<std::string> interfaceNames(const cppmicroservices::ServiceReferenceU& reference);
/// The same names from a copy of the registration's "objectclass" property.
std::vector<std::string> interfaceNames(const cppmicroservices::Any& objectClassValue);

/// Those names as Any::ToString writes a list of them ("[a::I,b::J]"); a property of another
/// type as its own text.
std::string interfaceNamesText(const cppmicroservices::ServiceReferenceU& reference);

/// Whether the registration is a service factory, whose object is made when a bundle first
/// obtains it.
bool isFactory(const cppmicroservices::ServiceReferenceU& reference);

} // namespace relay::us_container::detail
