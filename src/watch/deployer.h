#pragma once

#include <relay/us_container/DirectoryWatcher.h>

#include "core/watched_files.h"
#include "watch/file_state.h"
#include "watch/private_copies.h"

#include <cppmicroservices/Bundle.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace relay::us_container::detail {

/// Brings a container in line with the bundle files of its directory, one file at a time, each
/// file as one turn of the container's serial path. Also the container's way to a watched file's
/// bundle (WatchedFiles) while the watcher follows the directory: start()'s thread for the initial
/// pass, the watcher's and a caller of the container or of the actions use it, each in its turn.
class Deployer final : public WatchedFiles {
public:
  /// Makes the directory of private copies; throws std::filesystem::filesystem_error when it cannot.
  Deployer(MicroServicesContainer& container, const std::filesystem::path& directory,
           const WatchOptions& options);
  ~Deployer() override = default;
  Deployer(const Deployer&) = delete;
  Deployer& operator=(const Deployer&) = delete;

  std::optional<std::string> fileOf(long bundleId) const override;
  std::optional<std::string> fileNamed(const std::string& name) const override;
  ActionOutcome startFile(const std::string& file) override;

  /// Acts on each of `names` as reconcile() does, files that are gone first, so that a bundle
  /// moved to another name leaves before it comes back. Stops early when `stopping` is set.
  /// Returns the names whose files changed while they were being copied.
  std::vector<std::string> reconcile(std::vector<std::string> names, const std::atomic<bool>& stopping);
  /// The initial pass: as reconcile(), but the services of the bundles started are loaded once
  /// every file's bundles started, so that a bundle that registers its services only when another
  /// starts has them held whatever the files' order; the events are told after that load.
  std::vector<std::string> reconcileFirst(std::vector<std::string> names, const std::atomic<bool>& stopping);

  /// The names of every file acted on and not yet removed.
  std::vector<std::string> knownNames() const;

  using Clock = std::chrono::steady_clock;
  /// The files whose deploy failed for lack of descriptors, space or memory since the last call,
  /// with when to try each again: later for each failure in a row, at most a bounded delay on.
  /// reconcile() passes over such a file until then.
  std::vector<std::pair<std::string, Clock::time_point>> takeRetries();

private:
  struct DeployedBundle {
    cppmicroservices::Bundle bundle;
    std::string location;
    std::string name;
  };
  /// A file as last acted on: its fingerprint then, and when it installed, its copy and bundles.
  struct KnownFile {
    Fingerprint fingerprint;
    std::filesystem::path copy;
    std::vector<DeployedBundle> bundles;
  };

  /// Installs, updates or removes the bundles of `file` as its state on disk asks. Returns false
  /// when the file changed while it was being copied, so it must be looked at again later.
  bool reconcileOne(const std::string& file, std::vector<WatchEvent>& events);
  /// Installs `known`'s copy, judges, starts and loads its bundles; on any failure undoes it
  /// and leaves `known` without copy and bundles. Returns whether it failed for lack of
  /// descriptors, space or memory.
  bool deploy(const std::string& file, KnownFile& known, bool updating, std::vector<WatchEvent>& events);
  /// Gives back the held services of `known`'s bundles and their dependents, stops and
  /// uninstalls the bundles, forgets their names and discards the copy. Takes the container's
  /// lock itself and releases it while the services are given back.
  void retire(const std::string& file, KnownFile& known, bool removing, std::vector<WatchEvent>& events);
  /// The text `what` with every mention of `known`'s private copy replaced by the user's file.
  std::string userFacing(std::string what, const std::string& file, const KnownFile& known) const;

  MicroServicesContainer& m_container;
  std::filesystem::path m_directory;
  const WatchOptions& m_options;
  PrivateCopies m_copies;
  std::map<std::string, KnownFile> m_files;
  struct Retry {
    unsigned failures = 0;
    Clock::time_point due;
  };
  /// A started bundle whose services the initial pass loads after every file.
  struct DeferredLoad {
    std::string file;
    std::string name;
    std::string location;
  };
  /// Set during the initial pass: deploy() notes its loads here instead of loading.
  std::vector<DeferredLoad>* m_deferredLoads = nullptr;
  /// Reports each file's events as its turn ends, or, with `passEvents`, gathers them there.
  std::vector<std::string> reconcileFiles(std::vector<std::string> names, const std::atomic<bool>& stopping,
                                          std::vector<WatchEvent>* passEvents);
  /// Notes a transient failure of `file` and when to try again.
  void retryLater(const std::string& file);
  std::map<std::string, Retry> m_retries;
  std::vector<std::pair<std::string, Clock::time_point>> m_newRetries;
};

} // namespace relay::us_container::detail
