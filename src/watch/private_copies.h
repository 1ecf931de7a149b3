#pragma once

#include "watch/descriptor.h"

#include <bedrock/trust.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace relay::us_container::detail {

/// The watcher's copies of bundle files, each in a folder used once, in a directory of its own
/// below "<bundle directory>/.relay-watch". The loader hands out an already loaded library again
/// for the same path, so a new build must come from a path never loaded before; and a library
/// loaded from a copy cannot be disturbed by a rewrite of the file in the bundle directory. A copy
/// keeps its file's name, so that the installer's digests match it by that name and hash the very
/// bytes that are loaded.
///
/// Only the process's user can write below ".relay-watch": it is made without following a link,
/// and one that is a link, or that another user owns or can write, is never used. The directory is
/// locked (flock) while the watcher lives, and the directories of watchers whose process is gone
/// are removed when a watcher starts.
class PrivateCopies {
public:
  /// Makes the directory; throws std::filesystem::filesystem_error when it cannot, or when
  /// ".relay-watch" is there already and is not a folder that only the process's user can write.
  /// Files that others could have written are copied under `policy` (see make()).
  explicit PrivateCopies(const std::filesystem::path& bundleDirectory,
                         bedrock::trust_policy policy = bedrock::trust_policy::enforce);
  /// Removes the directory with what is left in it. Code loaded from a copy stays mapped.
  ~PrivateCopies();
  PrivateCopies(const PrivateCopies&) = delete;
  PrivateCopies& operator=(const PrivateCopies&) = delete;

  /// Copies `source` (the file `fileName` of the bundle directory) and returns the copy's path.
  /// First checks the bundle directory and the file as bedrock::trust_checks does: under enforce a
  /// file that others could have written throws bedrock::untrusted_file, under warn it gets one
  /// warning record on the installer's channel naming it and why. When the installer's trust
  /// settings hold digests, the copy must match them (bedrock::untrusted_file otherwise), so that a
  /// refused build is turned away before it could replace a running one. Throws
  /// std::filesystem::filesystem_error when it cannot copy.
  std::filesystem::path make(const std::filesystem::path& source, const std::string& fileName);
  /// Removes a copy made by make(); once its bundle is uninstalled nothing reads it again.
  void discard(const std::filesystem::path& copy) noexcept;

  const std::filesystem::path& directory() const noexcept { return m_directory; }

private:
  struct OwnFolders {
    Descriptor parent;    // ".relay-watch"
    Descriptor directory; // this watcher's directory in it
  };
  /// Opens `source` as bedrock::trust_checks judges it; throws or warns, as the policy says, when
  /// others could have written it, and throws bedrock::untrusted_file when it is no regular file.
  bedrock::checked_file admit(const std::filesystem::path& source) const;
  /// Opens ".relay-watch" and the directory again, each without following a link and only when it
  /// is still the folder made at the start, for each use: an open descriptor would keep a removed
  /// bundle directory from ending the watch. Throws std::filesystem::filesystem_error otherwise.
  OwnFolders openOwnFolders() const;
  /// Makes the folder for the copies below the bundle directory, if need be, and a private
  /// directory of a new name in it; throws std::filesystem::filesystem_error when it cannot.
  void makeFolders();

  std::filesystem::path m_bundleDirectory;
  std::filesystem::path m_parent;
  std::filesystem::path m_directory;
  std::pair<dev_t, ino_t> m_parentId{};
  std::pair<dev_t, ino_t> m_folderId{};
  bedrock::trust_policy m_policy;
  bedrock::file_descriptor m_lock; // this watcher's directory, locked while it lives
  std::uint64_t m_made = 0;
};

} // namespace relay::us_container::detail
