#pragma once

#include <relay/us_container/bundle_actions.h>

#include <optional>
#include <string>

namespace relay::us_container::detail {

/// A directory watcher's record of the files it follows, through which the container and the
/// actions reach a watched file's bundle: its private copy is what runs, and the user's file must
/// never be installed beside it. Used under the container's serial path only.
class WatchedFiles {
public:
  virtual ~WatchedFiles() = default;

  /// The file whose build the installed bundle `bundleId` is, if any.
  virtual std::optional<std::string> fileOf(long bundleId) const = 0;
  /// The file of the directory that `name` means for the watcher: a bundle file name of its
  /// directory, or the component name of a bundle it installed; none otherwise.
  virtual std::optional<std::string> fileNamed(const std::string& name) const = 0;
  /// Brings the bundles of `file` to ACTIVE, recorded under their component names: starts the
  /// build that is installed or, when none is (its last update failed, or it never installed),
  /// installs the file's current build as an update would.
  virtual ActionOutcome startFile(const std::string& file) = 0;
  /// Deploys the current build of `file` now, as a change of the file would, with the same events:
  /// ok when that build is what runs afterwards, its bundles that pass the watcher's filter table
  /// active. A file that is gone or no regular file is refused, and its bundles stay as they are.
  virtual ActionOutcome updateFile(const std::string& file) = 0;

protected:
  WatchedFiles() = default;
  WatchedFiles(const WatchedFiles&) = default;
  WatchedFiles& operator=(const WatchedFiles&) = default;
};

} // namespace relay::us_container::detail
