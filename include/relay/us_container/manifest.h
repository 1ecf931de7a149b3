#pragma once

#include <relay/us_container/export.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Bundle.h>

#include <optional>
#include <string>

/// The container's manifest keys, read one way by the starts, the watcher, the inspection and
/// hosts that judge bundles before starting them.
namespace relay::us_container::manifest {

/// The bundle's component name, under which the all and filtered starts record it.
inline constexpr const char* componentNameKey = "ax.component.name";
/// The bundle's filter list, judged by checkFilter.
inline constexpr const char* filtersKey = "ax.relayFilters";

/// The component name as Any::ToString writes it, or nothing when the manifest has none (or when
/// the way to it is no map, or its value has no text).
RELAY_US_CONTAINER_EXPORT std::optional<std::string> componentName(const cppmicroservices::AnyMap& headers);

/// The component name of `bundle`, as above. Throws std::out_of_range naming the bundle's location
/// and the key when its manifest has none, and what Any::ToString throws for a value without text.
RELAY_US_CONTAINER_EXPORT std::string requireComponentName(const cppmicroservices::Bundle& bundle);

/// Whether `bundle` is an extender: the service component runtime (Declarative Services) or
/// ConfigurationAdmin, known by their symbolic names "declarative_services" and
/// "configuration_admin". The starts and the watcher start extenders before the other bundles, and
/// record one without a component name under its symbolic name.
RELAY_US_CONTAINER_EXPORT bool isExtender(const cppmicroservices::Bundle& bundle);

/// The filter list in `headers`, or `absent` when there is none, found in place rather than
/// copied: what AtCompoundKey(filtersKey, Any()) gives.
RELAY_US_CONTAINER_EXPORT const cppmicroservices::Any& filters(const cppmicroservices::AnyMap& headers,
                                                               const cppmicroservices::Any& absent);

} // namespace relay::us_container::manifest
