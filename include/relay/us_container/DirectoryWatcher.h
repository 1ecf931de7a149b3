#pragma once

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/events.h>

#include <bedrock/trust.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace relay::us_container {

struct WatchOptions {
  /// New bundles and their services are judged against this table, as the filtered start and
  /// the filtered load judge them; without one, every bundle is started and every service loaded.
  std::optional<FilterTable> filterTable;
  /// Events for one file that come closer together than this make one action.
  std::chrono::milliseconds settleTime{50};
  /// Scan the directory every pollInterval instead of following file events (which needs
  /// inotify; without it the watcher polls anyway).
  bool polling = false;
  std::chrono::milliseconds pollInterval{500};
  /// What becomes of a bundle file when another user could have written it, the bundle directory
  /// or a folder above it (see bedrock::trust_checks): refused (enforce), installed with a warning
  /// on the installer's channel (warn), or installed (off). The installer's trust settings
  /// (bedrock::cppmicroservices::set_trust) apply besides, and its digests are checked against the
  /// private copy, the very file that is loaded.
  bedrock::trust_policy trustPolicy = bedrock::trust_policy::enforce;
  /// Called for each event: by start() for the initial pass, then on the watcher's thread, never
  /// under the container's lock. What it throws is logged and dropped. It must not call stop()
  /// or destroy the watcher.
  std::function<void(const WatchEvent&)> onEvent;
  /// Called once on the watcher's thread when the watcher ends on its own, with the reason: the
  /// directory was lost (removed, moved away, or another made at its path) or an error ended the
  /// watch. Not called for stop(). What it throws is logged and dropped. It must not call stop()
  /// or destroy the watcher.
  std::function<void(const std::string&)> onEnd;
  /// Each update keeps the old build's code mapped until the process ends. Once the process's
  /// mappings pass 80 % of this limit (and again at 85, 90, 95 and 99 %), the watcher logs a
  /// warning naming how many more updates fit at the rate seen since it was made. 0 takes the
  /// system's vm.max_map_count.
  std::size_t mappingLimit = 0;
  /// Runs no thread of its own: after start(), the host's event loop drives the watcher, calling
  /// process() whenever descriptor() is readable and once nextDeadline() has come. onEvent and
  /// onEnd are then called from process().
  bool externalLoop = false;
};

/// Keeps a container in line with its bundle directory: a bundle file that appears is installed,
/// judged and started with its services loaded; a changed file's new build replaces the old one;
/// a removed file's bundle is stopped and uninstalled. When the directory itself goes (removed,
/// moved away, or another one made at its path), its bundles are removed the same way, the loss
/// is logged at error, onEnd is called and the watcher ends; it does not follow a directory made
/// again until start() is called again. The held services of a replaced or
/// removed bundle and of every bundle that uses its services are given back first, and the
/// container's remembered service names are loaded again afterwards.
///
/// Bundles are installed from private copies in the subdirectory ".relay-watch" of the bundle
/// directory, so that a new build is really loaded (the loader hands out the library already
/// loaded from a path again) and rewriting a file in place never touches code that runs. Library
/// code is never unloaded: each update keeps the old build mapped until the process ends.
///
/// While the watcher runs, it is the one that installs from the directory: the host does not call
/// the container's startAllBundles or filtered startBundles then. Any other container call may
/// come from any thread meanwhile. Destroy or stop the watcher before its container.
class RELAY_US_CONTAINER_EXPORT DirectoryWatcher {
public:
  DirectoryWatcher(MicroServicesContainer& container, WatchOptions options = {});
  /// Stops watching and removes the private copies. Bundles stay as they are.
  ~DirectoryWatcher();

  DirectoryWatcher(const DirectoryWatcher&) = delete;
  DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;
  DirectoryWatcher(DirectoryWatcher&&) = delete;
  DirectoryWatcher& operator=(DirectoryWatcher&&) = delete;

  /// Brings the container in line with the directory on the calling thread, then follows the
  /// directory on a thread of its own (with WatchOptions::externalLoop, through process()). Throws when the
  /// directory cannot be read or watched, and std::logic_error when already watching. After stop(), or once
  /// the watcher ended on its own, it may be called again: it follows the directory now at the path.
  void start();
  /// Ends the watcher's thread and waits for it; changes not yet acted on are dropped. An action
  /// under way is finished first. Does nothing when not watching.
  void stop();
  bool watching() const noexcept;

  /// Whether it was made with WatchOptions::externalLoop.
  bool drivenByLoop() const noexcept;
  /// For WatchOptions::externalLoop. The descriptor that becomes readable when file events wait;
  /// -1 when the watcher polls the directory or is not watching. It stays the same until stop().
  int descriptor() const noexcept;
  /// When process() is due even though descriptor() is not readable: a change has settled, or a
  /// scan of a polling watcher is due. None when only a file event can bring anything.
  std::optional<std::chrono::steady_clock::time_point> nextDeadline() const;
  /// Reads the file events that wait without waiting for any, scans when a scan is due, and acts
  /// on the changes that are due, each file one turn of the container's serial path. Returns
  /// false once the watcher has ended (the directory lost: onEnd was called) or is not watching
  /// in this mode. Never throws; stop() waits for a call under way.
  bool process();

  /// Calls `observer` for each later event right after onEvent, under onEvent's rules, until the
  /// returned handle goes; letting it go waits for a call under way, so it must not happen from
  /// within an observer. For a second party (a console) beside the host's onEvent.
  std::shared_ptr<void> observe(std::function<void(const WatchEvent&)> observer);

private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace relay::us_container
