#pragma once

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/bundle_actions.h>

#include "core/container_lock.h"

#include <cppmicroservices/Bundle.h>

#include <functional>
#include <optional>
#include <string>

namespace relay::us_container::detail {

/// Runs `action` as one turn of the container's serial path: it waits for the change under way
/// and holds the path until `action` has returned. What `action` throws becomes the reason.
ActionOutcome inTurn(MicroServicesContainer& container,
                     const std::function<ActionOutcome(ContainerUniqueLock&)>& action);

/// The bundle with `id` in the container's framework, or none.
std::optional<cppmicroservices::Bundle> bundleWithId(MicroServicesContainer& container, long id);

/// A recorded name of the bundle at `location`, or none.
std::optional<std::string> recordedNameOf(const MicroServicesContainer& container,
                                          const std::string& location);

/// The bundle's state as a word: "ACTIVE", "RESOLVED" and so on.
std::string stateWord(cppmicroservices::Bundle::State state);

/// Whether the bundle is stopped: installed or resolved.
bool isStopped(const cppmicroservices::Bundle& bundle);

} // namespace relay::us_container::detail
