#pragma once

#include "support/bundle_dir.h"
#include "support/framework_fixture.h"
#include "support/log_capture.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/install.h>
#include <bedrock/trust.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace relay::test {

/// Sets the installer's trust settings while it lives; the previous ones come back afterwards.
class TrustSettingsScope {
public:
  explicit TrustSettingsScope(bedrock::trust_settings settings);
  ~TrustSettingsScope();
  TrustSettingsScope(const TrustSettingsScope&) = delete;
  TrustSettingsScope& operator=(const TrustSettingsScope&) = delete;

private:
  bedrock::trust_settings m_previous;
};

/// The events of a watcher, with a wait that gives up.
class Events {
public:
  std::function<void(const us_container::WatchEvent&)> handler();
  std::vector<us_container::WatchEvent> of(const std::string& file) const;
  /// Waits until `count` events for `file` have come; false when they have not in 30 s.
  bool waitFor(const std::string& file, std::size_t count);

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<us_container::WatchEvent> m_events;
};

/// A bundle directory two folders down a fresh temporary folder, "<root>/outer/bundles", so that a
/// test can make any folder on its path hostile, with the installer's records and the container's
/// captured.
class TrustTest : public FrameworkTest {
protected:
  void TearDown() override;

  /// Copies the built bundle `bundle` into the bundle directory and returns the file's path.
  std::filesystem::path addBundle(const std::string& bundle);
  us_container::MicroServicesContainer& container();
  /// Makes and starts a watcher over the bundle directory with short settle and poll times.
  void startWatcher(us_container::WatchOptions options = {});
  /// The bundle installed from `file`, or from a private copy of it below the bundle directory; an
  /// invalid handle when there is none.
  cppmicroservices::Bundle loadedFrom(const std::filesystem::path& file);
  /// Bundles the framework holds besides itself.
  std::size_t installedCount();
  /// Uninstalls every bundle but the framework's own, so that another path can install afresh.
  void uninstallBundles();

  LogCapture installLog{bedrock::cppmicroservices::install_channel};
  LogCapture containerLog;
  BundleDir root;
  std::filesystem::path outer = root.path() / "outer";
  std::filesystem::path bundles = outer / "bundles";
  Events events;
  std::unique_ptr<us_container::DirectoryWatcher> watcher;

private:
  std::unique_ptr<us_container::MicroServicesContainer> m_container;
};

/// Why a test that needs root to give files to another user cannot run, or empty when it can.
std::string whyNoOtherUser();
/// An account's uid and primary group that is not the process's user, for files of another user.
uid_t otherUser();
gid_t otherUsersGroup();

} // namespace relay::test
