#pragma once

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/export.h>

#include <cstdint>
#include <string>

namespace relay::us_container {

/// What an action achieved: ok only when what was asked holds afterwards; otherwise the reason in
/// words.
struct ActionOutcome {
  bool ok = false;
  std::string reason;
};

/// Actions on one bundle or one service name, for a door beside the host's code (a console, a
/// command line). Each runs on the container's serial path, as every change does: it waits for the
/// change under way on another thread and then runs whole, so an update of the watcher and an
/// action never interleave. Called from bundle code, use the container's methods instead: a thread
/// that the change under way waits for must not wait for the serial path. Nothing here throws for
/// what the bundle or the framework does; that is told in the reason.
///
/// A bundle is named by its framework bundle id. A bundle that a DirectoryWatcher of the container
/// installed is acted on through the watcher's own record of its file: the private copy that runs
/// is started and stopped, the user's file is never installed beside it.

/// Active afterwards, recorded under its component name.
RELAY_US_CONTAINER_EXPORT ActionOutcome startBundleById(MicroServicesContainer& container, long bundleId);
/// Stopped afterwards (RESOLVED or INSTALLED), its held services and those of its users given
/// back; the record is kept, so that a start by id returns the bundle to it.
RELAY_US_CONTAINER_EXPORT ActionOutcome stopBundleById(MicroServicesContainer& container, long bundleId);
/// Stopped and started again, held services given back and loaded again.
RELAY_US_CONTAINER_EXPORT ActionOutcome restartBundleById(MicroServicesContainer& container, long bundleId);
/// Stopped, uninstalled and its names forgotten, its held services and those of its users given
/// back. A watched file's bundle is refused: the watcher uninstalls it when its file goes.
RELAY_US_CONTAINER_EXPORT ActionOutcome uninstallBundleById(MicroServicesContainer& container, long bundleId);
/// The current build of the bundle's file installed in its place, new code included, under the same
/// names, and started when it was active: a new bundle id. Its file is the one the bundle was
/// installed from (the file that a private copy was made of), checked first to be a regular file
/// and copied, through the installer's trust checks, to a path never loaded before, since the
/// loader hands out a library already loaded from a path again; a file that cannot be copied, is
/// refused or is no bundle for this host leaves the old build running. A watched file's bundle is
/// updated through the watcher: the file's current build deployed now, with the events of a change
/// of the file (nothing changes when that build is installed already).
RELAY_US_CONTAINER_EXPORT ActionOutcome updateBundleById(MicroServicesContainer& container, long bundleId);
/// A recorded name, or a file of the bundle directory: installed and started when not installed
/// yet; a file the watcher follows is started through the watcher, which installs its latest build
/// when none runs.
RELAY_US_CONTAINER_EXPORT ActionOutcome startBundleNamed(MicroServicesContainer& container,
                                                         const std::string& fileOrComponentName);
/// Ok when something is held under the name afterwards.
RELAY_US_CONTAINER_EXPORT ActionOutcome loadServiceNamed(MicroServicesContainer& container,
                                                         const std::string& nameOrFilter);
/// Ok when nothing is held under the name afterwards and the name was held before.
RELAY_US_CONTAINER_EXPORT ActionOutcome unloadServiceNamed(MicroServicesContainer& container,
                                                           const std::string& nameOrFilter);

/// Counts every change of the container's records and every change operation that ended, so that
/// a reader can tell cheaply whether a copy it took is still current. Takes no lock; never
/// decreases.
RELAY_US_CONTAINER_EXPORT std::uint64_t changeCount(const MicroServicesContainer& container) noexcept;

} // namespace relay::us_container
