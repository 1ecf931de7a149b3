#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace relay::us_container::detail {

/// One change the kernel reported for the bundle directory.
struct FileChange {
  enum class Kind {
    writing,  ///< the file was made or written and is still open for writing
    complete, ///< the file was closed after writing, or moved into the directory
    gone,     ///< the file was deleted or moved out of the directory
    rescan,   ///< events were lost: every file must be looked at again
    lost,     ///< the directory itself, or its parent, was removed or moved away
  };
  Kind kind;
  std::string name; ///< the file's name; empty for rescan and lost
};

/// The inotify watch on one directory and on its parent, which tells when the directory goes
/// (Linux). A link in the directory is followed to its target: the target's folder is watched too,
/// and a change of the target is reported under the link's name. Without inotify, constructing
/// throws std::system_error and the caller polls instead.
///
/// With a `subfolder`, the folder of that name in the directory is watched as well, whenever it is
/// there: a change of a file in it is reported as "SUBFOLDER/NAME", and the folder's coming or
/// going as "SUBFOLDER/" (every file in it to be looked at again). Links there are not followed.
class FileEvents {
public:
  explicit FileEvents(const std::filesystem::path& directory, std::string subfolder = {});
  ~FileEvents();
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  /// The descriptor that becomes readable when changes are waiting.
  int descriptor() const noexcept { return m_descriptor; }
  /// The changes waiting, in the order reported; none when nothing waits.
  std::vector<FileChange> read();

private:
  /// A folder holding targets of links: the links in the directory of each target's name.
  struct LinkFolder {
    std::filesystem::path path;
    std::map<std::string, std::set<std::string>> targets;
  };

  void followAllLinks();
  /// Watches the subfolder when it is there; returns whether it is watched now.
  bool watchSubfolder();
  /// Looks at the entry `name` again: a link's target is watched, anything else is not followed.
  void followLink(const std::string& name);
  void forgetLink(const std::string& name);
  /// Adds a change under each link whose target the event of watch `watch` concerns.
  void reportLinks(int watch, std::uint32_t mask, const std::string& name, std::vector<FileChange>& changes);

  std::filesystem::path m_directory;
  std::string m_nameInParent;
  int m_descriptor = -1;
  int m_watch = -1;
  int m_parentWatch = -1;
  std::string m_subfolder;
  int m_subWatch = -1;
  std::map<int, LinkFolder> m_links;
  /// Each followed link's watch and target name.
  std::map<std::string, std::pair<int, std::string>> m_linkTargets;
};

} // namespace relay::us_container::detail
