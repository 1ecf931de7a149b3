#include "watch/file_events.h"

#include <cerrno>
#include <system_error>

#if defined(__linux__)

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace relay::us_container::detail {

namespace {

constexpr std::uint32_t watchedEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                        IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A code file mapped from a private copy below the directory keeps the directory's inode alive,
// so its own deletion event comes only when the process unmaps that code; its parent is told at once.
constexpr std::uint32_t parentEvents = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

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

} // namespace

FileEvents::FileEvents(const std::filesystem::path& directory) : m_directory(directory) {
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

      if (m_parentWatch >= 0 && event.wd == m_parentWatch) {
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
            ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && name == m_nameInParent)) {
          changes.push_back({FileChange::Kind::lost, {}});
        }
        continue;
      }
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        changes.push_back({FileChange::Kind::rescan, {}});
      } else if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        changes.push_back({FileChange::Kind::lost, {}});
      } else if ((event.mask & IN_ISDIR) != 0 || name.empty()) {
        continue;
      } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        changes.push_back({FileChange::Kind::gone, name});
      } else if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        changes.push_back({FileChange::Kind::complete, name});
      } else if ((event.mask & IN_CREATE) != 0) {
        changes.push_back({created(m_directory / name), name});
      } else if ((event.mask & IN_MODIFY) != 0) {
        changes.push_back({FileChange::Kind::writing, name});
      }
    }
  }
}

} // namespace relay::us_container::detail

#else

namespace relay::us_container::detail {

FileEvents::FileEvents(const std::filesystem::path& directory) : m_directory(directory) {
  throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                          "no inotify on this system");
}

FileEvents::~FileEvents() = default;

std::vector<FileChange> FileEvents::read() {
  return {};
}

} // namespace relay::us_container::detail

#endif
