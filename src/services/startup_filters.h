#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <string>

namespace relay::us_container::detail {

/// Whether the service of `reference`, whose id text is `id`, passes `filterTable` with the
/// startup-load filters of its "ax" map; one without that map always passes.
bool passesStartupLoadFilters(const cppmicroservices::ServiceReferenceU& reference,
                              const FilterTable& filterTable, const std::string& id);

/// The startup-load filter list in the service's "ax" property `ax`: the member
/// "relayStartupLoadFilters" or `absent` when the map lacks it; nullptr when `ax` is not a map, for
/// such a service passes without being judged.
const cppmicroservices::Any* startupLoadFilters(const cppmicroservices::Any& ax,
                                                const cppmicroservices::Any& absent);

/// The text Any::ToString gives for a service id.
std::string idText(const cppmicroservices::Any& id);

/// The service id filter "(service.id=" + id + ")" for the id text `id`.
std::string idFilter(const std::string& id);

} // namespace relay::us_container::detail
