#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_state.h"

#include <string>

namespace relay::us_container::detail {

/// Holds under `name` each reference of [first, last) not yet held under it, obtaining it from the
/// framework; the tail of loadService. A service the framework hands back empty (a factory that
/// threw or returned nothing) is not held: it is logged at error and asked for again next time.
/// Expects the container's lock held.
void holdServices(MicroServicesContainer& container, const std::string& name,
                  const cppmicroservices::ServiceReferenceU* first,
                  const cppmicroservices::ServiceReferenceU* last);

/// The load-all (without `filterTable`) and the filtered load over the bundles of `bundles`
/// (name to location): holds each of their services that collectServices finds under its id
/// filter. Expects the container's lock held.
void holdServicesOf(MicroServicesContainer& container, const BundleRegistry& bundles,
                    const FilterTable* filterTable);

/// Gives back the held services whose registration is gone. Expects the container's lock held.
void dropUnregistered(MicroServicesContainer& container);

} // namespace relay::us_container::detail
