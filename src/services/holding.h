#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include "services/held_entries.h"

#include <string>

namespace relay::us_container::detail {

/// One service that holdServices is obtaining under a name, linked to the one it runs inside.
struct Obtaining {
  const std::string& name;
  const cppmicroservices::ServiceReferenceU& reference;
  const Obtaining* outer;
};

/// Holds under `name` each reference of [first, last) not yet held under it; the tail of
/// loadService. Expects the container's lock held.
void holdServices(MicroServicesContainer& container, const std::string& name,
                  const cppmicroservices::ServiceReferenceU* first,
                  const cppmicroservices::ServiceReferenceU* last);

/// The load-all (without `filterTable`) and the filtered load: holds each service that
/// collectServices finds. Expects the container's lock held.
void holdCollected(MicroServicesContainer& container, const FilterTable* filterTable);

/// Gives back the held services whose registration is gone. Expects the container's lock held.
void dropUnregistered(MicroServicesContainer& container);

/// Takes the entries of `name` out under the container's lock and gives them back, with those
/// already in `taken`, after it; `taken` is left empty, its capacity kept for the next name.
/// Takes the container's lock itself.
void unloadHeld(MicroServicesContainer& container, const std::string& name, TakenServices& taken);

} // namespace relay::us_container::detail
