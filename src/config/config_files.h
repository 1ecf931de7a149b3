#pragma once

#include <relay/us_container/DirectoryWatcher.h>

#include "config/admin_service.h"
#include "watch/file_state.h"

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ListenerToken.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace relay::us_container::detail {

/// The configuration files of the bundle directory's folder "config", fed into the framework's
/// ConfigurationAdmin: PID.json to the configuration PID, FACTORYPID~NAME.json to the factory
/// configuration NAME of FACTORYPID, a file gone removes its configuration. Each file is read as
/// the watcher's bundles are checked (trust policy, folders, digests) and converted whole before
/// anything is handed over, so a refused file leaves the configuration as it was. Events name the
/// file "config/NAME.json" and the configuration's pid. Used by one thread at a time (the
/// watcher's steps); each file's change is one turn of the container's serial path.
class ConfigFiles {
public:
  /// The folder below the bundle directory, and the prefix of the files' names in events.
  static constexpr const char* folder = "config";

  /// `wake` is called, from whatever thread registers it, when a ConfigurationAdmin service appears.
  ConfigFiles(MicroServicesContainer& container, const std::filesystem::path& bundleDirectory,
              const WatchOptions& options, std::function<void()> wake);
  ~ConfigFiles();
  ConfigFiles(const ConfigFiles&) = delete;
  ConfigFiles& operator=(const ConfigFiles&) = delete;

  /// Whether a file name is one of a configuration file (NAME.json, not hidden).
  static bool isConfigFileName(const std::string& name);
  /// What `name` (NAME.json) configures, or why it cannot be a configuration's file.
  static std::optional<ConfigurationTarget> targetOf(const std::string& name, std::string& why);

  /// The configuration files in the folder now, by name; none when there is no folder.
  std::map<std::string, Fingerprint> scan() const;
  /// Acts on each of `names` (names in the folder) as its state on disk asks.
  void reconcile(const std::vector<std::string>& names);
  /// Acts on every file there is or was; when the ConfigurationAdmin service changed since the
  /// last call, every file is applied again (a new service starts empty).
  void reconcileAll();
  /// Whether a ConfigurationAdmin service appeared since the last reconcileAll().
  bool adminChanged() const;

private:
  struct KnownFile {
    std::optional<Fingerprint> fingerprint; ///< as last looked at; none to look again
    std::string pid;                        ///< the configuration it gave; empty when none yet
  };

  void reconcileOne(const std::string& name, std::vector<WatchEvent>& events);
  /// Reads the checked file; throws bedrock::untrusted_file for the trust checks and the digests,
  /// std::runtime_error for a file that cannot be read.
  std::string readChecked(const std::string& name) const;

  MicroServicesContainer& m_container;
  std::filesystem::path m_directory;
  const WatchOptions& m_options;
  std::map<std::string, KnownFile> m_files;
  long m_adminId = 0;
  bool m_toldWaiting = false;
  std::atomic<bool> m_adminAppeared{false};
  std::function<void()> m_wake;
  // A copy of its own: the watcher, and so this, may outlive its container once stopped.
  cppmicroservices::BundleContext m_context;
  cppmicroservices::ListenerToken m_listening;
};

} // namespace relay::us_container::detail
