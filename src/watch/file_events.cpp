#include "watch/file_events.h"

#include <cerrno>
#include <system_error>
#include <utility>

#if defined(__linux__)

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>

namespace relay::us_container::detail {

namespace {

constexpr std::uint32_t watchedEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                        IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A code file mapped from a private copy below the directory keeps the directory's inode alive,
// so its own deletion event comes only when the process unmaps that code; its parent is told at once.
constexpr std::uint32_t parentEvents = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t subfolderEvents =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;
// Added to whatever else watches the folder of a link's target, which may be the directory or its parent.
constexpr std::uint32_t targetEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                       IN_DELETE | IN_ONLYDIR | IN_MASK_ADD;

// The file a link leads to, through every link on the way as far as they exist; none for no link.
std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& link) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
    return std::nullopt;
  }
  auto target = std::filesystem::read_symlink(link, error);
  if (error) {
    return std::nullopt;
  }
  if (target.is_relative()) {
    target = link.parent_path() / target;
  }
  target = std::filesystem::weakly_canonical(target, error);
  if (error || !target.has_filename()) {
    return std::nullopt;
  }
  return target;
}

std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& directory) {
  auto normal = directory.lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

// A new entry that is a link to a file or a second name of one comes complete, with no close
// after writing to follow.
FileChange::Kind created(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && (S_ISLNK(status.st_mode) || status.st_nlink > 1)) {
    return FileChange::Kind::complete;
  }
  return FileChange::Kind::writing;
}

FileChange::Kind kindOf(std::uint32_t mask, const std::filesystem::path& path) {
  if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    return FileChange::Kind::gone;
  }
  if ((mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
    return FileChange::Kind::complete;
  }
  if ((mask & IN_CREATE) != 0) {
    return created(path);
  }
  return FileChange::Kind::writing;
}

} // namespace

FileEvents::FileEvents(const std::filesystem::path& directory, std::string subfolder)
    : m_directory(directory), m_subfolder(std::move(subfolder)) {
  m_descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_descriptor < 0) {
    throw std::system_error(errno, std::generic_category(), "inotify_init1");
  }
  m_watch = ::inotify_add_watch(m_descriptor, directory.c_str(), watchedEvents);
  if (m_watch < 0) {
    const int error = errno;
    ::close(m_descriptor);
    throw std::system_error(error, std::generic_category(), "inotify_add_watch " + directory.string());
  }
  const auto own = withoutTrailingSeparator(directory);
  m_nameInParent = own.filename().string();
  // Without it (the root, or a parent that cannot be read) a removal shows once the code is unmapped.
  if (own.has_parent_path() && own.parent_path() != own) {
    m_parentWatch = ::inotify_add_watch(m_descriptor, own.parent_path().c_str(), parentEvents);
  }
  followAllLinks();
  watchSubfolder();
}

bool FileEvents::watchSubfolder() {
  if (m_subfolder.empty()) {
    return false;
  }
  // IN_DONT_FOLLOW: a link in its place is not a folder of the directory.
  const int watch = ::inotify_add_watch(m_descriptor, (m_directory / m_subfolder).c_str(),
                                        subfolderEvents | IN_DONT_FOLLOW);
  m_subWatch = watch;
  return watch >= 0;
}

void FileEvents::followAllLinks() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(m_directory, error)) {
    followLink(entry.path().filename().string());
  }
}

void FileEvents::followLink(const std::string& name) {
  forgetLink(name);
  const auto target = linkTarget(m_directory / name);
  if (!target) {
    return;
  }
  // A folder that cannot be watched leaves the link followed by its own events only.
  const int watch = ::inotify_add_watch(m_descriptor, target->parent_path().c_str(), targetEvents);
  if (watch < 0) {
    return;
  }
  const std::string targetName = target->filename().string();
  m_linkTargets[name] = {watch, targetName};
  auto& folder = m_links[watch];
  folder.path = target->parent_path();
  folder.targets[targetName].insert(name);
}

void FileEvents::forgetLink(const std::string& name) {
  const auto known = m_linkTargets.find(name);
  if (known == m_linkTargets.end()) {
    return;
  }
  const auto [watch, targetName] = known->second;
  m_linkTargets.erase(known);
  auto& targets = m_links[watch].targets;
  targets[targetName].erase(name);
  if (targets[targetName].empty()) {
    targets.erase(targetName);
  }
  if (targets.empty()) {
    m_links.erase(watch);
    if (watch != m_watch && watch != m_parentWatch) {
      ::inotify_rm_watch(m_descriptor, watch);
    }
  }
}

void FileEvents::reportLinks(int watch, std::uint32_t mask, const std::string& name,
                             std::vector<FileChange>& changes) {
  const auto folder = m_links.find(watch);
  if (folder == m_links.end()) {
    return;
  }
  // The folder itself went: each of its links now leads nowhere.
  if ((mask & IN_IGNORED) != 0) {
    for (const auto& [targetName, links] : folder->second.targets) {
      for (const auto& link : links) {
        changes.push_back({FileChange::Kind::complete, link});
        m_linkTargets.erase(link);
      }
    }
    m_links.erase(folder);
    return;
  }
  const auto target = folder->second.targets.find(name);
  if (target == folder->second.targets.end() || (mask & IN_ISDIR) != 0) {
    return;
  }
  const auto kind = kindOf(mask, folder->second.path / name);
  for (const auto& link : target->second) {
    changes.push_back({kind, link});
  }
}

FileEvents::~FileEvents() {
  ::close(m_descriptor);
}

std::vector<FileChange> FileEvents::read() {
  std::vector<FileChange> changes;
  alignas(inotify_event) std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t length = ::read(m_descriptor, buffer.data(), buffer.size());
    if (length <= 0) {
      if (length < 0 && errno == EINTR) {
        continue;
      }
      return changes;
    }
    for (ssize_t offset = 0; offset < length;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + offset, sizeof event);
      const std::string name =
          event.len > 0 ? std::string(buffer.data() + offset + sizeof event) : std::string();
      offset += static_cast<ssize_t>(sizeof event + event.len);

      reportLinks(event.wd, event.mask, name, changes);
      if (m_subWatch >= 0 && event.wd == m_subWatch && (event.mask & IN_Q_OVERFLOW) == 0) {
        if ((event.mask & IN_IGNORED) != 0) {
          m_subWatch = -1;
          changes.push_back({FileChange::Kind::complete, m_subfolder + "/"});
        } else if ((event.mask & IN_ISDIR) == 0 && !name.empty()) {
          changes.push_back({kindOf(event.mask, m_directory / m_subfolder / name), m_subfolder + "/" + name});
        }
        continue;
      }
      if (m_parentWatch >= 0 && event.wd == m_parentWatch) {
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
            ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && name == m_nameInParent)) {
          changes.push_back({FileChange::Kind::lost, {}});
        }
        continue;
      }
      if ((event.mask & IN_Q_OVERFLOW) == 0 && event.wd != m_watch) {
        continue;
      }
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        changes.push_back({FileChange::Kind::rescan, {}});
        followAllLinks();
        if (m_subWatch < 0) {
          watchSubfolder();
        }
      } else if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        changes.push_back({FileChange::Kind::lost, {}});
      } else if ((event.mask & IN_ISDIR) != 0 || name.empty()) {
        // The subfolder made, moved in or out, or removed: whatever it holds now is looked at.
        if (!m_subfolder.empty() && name == m_subfolder) {
          if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            watchSubfolder();
          } else if (m_subWatch >= 0) {
            // Moved away, its watch would follow it elsewhere.
            ::inotify_rm_watch(m_descriptor, m_subWatch);
            m_subWatch = -1;
          }
          changes.push_back({FileChange::Kind::complete, m_subfolder + "/"});
        }
        continue;
      } else if ((event.mask &
                  (IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY)) != 0) {
        changes.push_back({kindOf(event.mask, m_directory / name), name});
        if ((event.mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE)) != 0) {
          followLink(name);
        }
      }
    }
  }
}

} // namespace relay::us_container::detail

#else

namespace relay::us_container::detail {

FileEvents::FileEvents(const std::filesystem::path& directory, std::string subfolder)
    : m_directory(directory), m_subfolder(std::move(subfolder)) {
  throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                          "no inotify on this system");
}

FileEvents::~FileEvents() = default;

std::vector<FileChange> FileEvents::read() {
  return {};
}

void FileEvents::followAllLinks() {}
bool FileEvents::watchSubfolder() {
  return false;
}
void FileEvents::followLink(const std::string&) {}
void FileEvents::forgetLink(const std::string&) {}
void FileEvents::reportLinks(int, std::uint32_t, const std::string&, std::vector<FileChange>&) {}

} // namespace relay::us_container::detail

#endif
