#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_lock.h"

#include <cppmicroservices/Bundle.h>

#include <string>
#include <vector>

namespace relay::us_container::detail {

/// The lifecycle steps over a bundle, used by the container's methods, the actions and the
/// directory watcher alike, so that a rule added here holds on every path. Each expects the
/// container's serial path held, and marks the bundle code it runs (see BundleCode).

/// Starts `bundle`, unless this thread is inside the container's own start or stop of that
/// bundle: the framework would then wait for that start or stop, which cannot end while this
/// thread waits, so the request is refused with one record instead. Returns whether it started;
/// what Start throws passes on.
bool startOnThisThread(MicroServicesContainer& container, cppmicroservices::Bundle& bundle);

/// Starts `bundle` as above and, when it started, records it under `name` at its location.
bool startAndRecord(MicroServicesContainer& container, cppmicroservices::Bundle& bundle,
                    const std::string& name);

enum class StopOutcome {
  stopped,    ///< the bundle is installed or resolved now, also after a stop that threw
  notStopped, ///< logged as "Did not stop "
  refused,    ///< its own start or stop runs on this thread; logged
};

/// Stops `bundle`, with the same refusal as the start. A stop that throws is logged at info as
/// "Error while stoping <location>: <what>" and passed over; the state then decides.
StopOutcome stopLogged(MicroServicesContainer& container, cppmicroservices::Bundle& bundle);

/// Gives back the held services of `bundles` and of every bundle that uses them, directly or
/// through others; the names stay remembered. The objects go back with the lock released, since a
/// provider's release code may call into the container from any thread: `lock` holds the
/// container's lock on entry and again on return. A call nested in another container call on this
/// thread still holds the outer call's lock through it: the give-back is then bundle code that
/// the serial path's holder runs.
void giveBackServicesOf(MicroServicesContainer& container, ContainerUniqueLock& lock,
                        const std::vector<cppmicroservices::Bundle>& bundles);

/// Loads the remembered `names` again once their bundles have started, and forgets the service id
/// names among them that hold nothing now.
void loadAgain(MicroServicesContainer& container, const std::vector<std::string>& names);

/// Restarts `bundle` keeping the container's records as they are: gives back the held services of
/// it and its dependents, stops it and starts it once, and loads every remembered name again.
void restartKeepingRecord(MicroServicesContainer& container, ContainerUniqueLock& lock,
                          cppmicroservices::Bundle& bundle);

} // namespace relay::us_container::detail
