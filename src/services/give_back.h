#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_state.h"

#include <set>
#include <string>

namespace relay::us_container::detail {

/// Gives the taken service objects back, one by one, and empties `taken`, keeping its capacity;
/// a failed release is logged and passed over. Called without the container's lock, since a
/// provider's release code may call into the container from any thread.
void giveBack(TakenServices& taken);

/// Gives back the entries of `held` under each of `names`, greatest name first, erasing them; of
/// the entries under other names, those whose service is no longer registered go back too (logged
/// as takeUnregistered logs them) and the others stay. `held` is the caller's own, out of the
/// container's registry, so that release code calling back into the container cannot reach it.
/// Called without the lock.
void giveBackNamed(HeldServices& held, const std::set<std::string>& names);

/// Takes the entries of `name` out and forgets the name under the container's lock, then gives
/// them back, with those already in `taken`, after it; `taken` is left empty. Takes the serial path
/// itself as a change: queued behind bundle code on another thread, the name is unloaded later.
void unloadHeld(MicroServicesContainer& container, const std::string& name, TakenServices& taken);

} // namespace relay::us_container::detail
