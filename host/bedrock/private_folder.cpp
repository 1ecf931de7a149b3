/*
 * Builds, locks, fills and removes folders that belong to one process below a shared bundle
 * directory, working on open descriptors and names relative to them, so that a path swapped
 * meanwhile does not redirect it. A private_copies object opens the shared parent, sweeps out
 * folders whose lock is free, then makes its own, and copy() gives each bundle file a numbered
 * folder inside that. The flock held through the folder's descriptor is what tells other processes
 * to leave it alone. Making something throws on failure, while removal is noexcept and leaves what
 * it cannot remove.
 */
#include <bedrock/private_folder.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <random>
#include <system_error>
#include <vector>

namespace bedrock {

namespace {

namespace fs = std::filesystem;

/// A folder being made is named so until it is locked; nothing removes such a folder.
constexpr char making_prefix = '.';

std::error_code last_error() {
  return {errno, std::generic_category()};
}

int open_folder(int at, const char* name, int flags = O_RDONLY) {
  return ::openat(at, name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names are gathered before any is acted on, so callers can remove entries without disturbing
// a running readdir(). A folder that cannot be listed gives an empty list.
std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  // Opened anew rather than duplicated: closedir() closes the descriptor it was given, and a
  // duplicate would share its read position with the caller's.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    return names;
  }
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(listing);
  return names;
}

} // namespace

file_descriptor open_private_folders(int bundle_directory, const fs::path& path) {
  // An existing entry is accepted here whatever it is; the checks on the opened descriptor below
  // decide whether it can be used.
  if (::mkdirat(bundle_directory, private_folders_name, 0700) != 0 && errno != EEXIST) {
    throw fs::filesystem_error("cannot make the folder for private bundle copies", path, last_error());
  }
  file_descriptor parent(open_folder(bundle_directory, private_folders_name));
  if (parent.get() < 0) {
    // A plain file gives ENOTDIR and a link one of these two codes, so both lead to the same
    // message.
    if (errno == ELOOP || errno == ENOTDIR) {
      throw fs::filesystem_error("not using it for private bundle copies: it is a link or no folder", path,
                                 last_error());
    }
    throw fs::filesystem_error("cannot open the folder for private bundle copies", path, last_error());
  }
  struct stat status {};
  if (::fstat(parent.get(), &status) != 0) {
    throw fs::filesystem_error("cannot examine the folder for private bundle copies", path, last_error());
  }
  if (status.st_uid != ::geteuid()) {
    throw fs::filesystem_error("not using it for private bundle copies: it is owned by user " +
                                   std::to_string(status.st_uid) + ", not by this process's user " +
                                   std::to_string(::geteuid()),
                               path, std::make_error_code(std::errc::permission_denied));
  }
  // Refused rather than repaired by the fchmod() below, since others may already have put entries
  // there. A folder of mode 0770 fails on its group bit, for example.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::array<char, 8> mode{};
    std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(status.st_mode & 07777U));
    throw fs::filesystem_error(std::string("not using it for private bundle copies: group or others can "
                                           "write it (mode ") +
                                   mode.data() + ")",
                               path, std::make_error_code(std::errc::permission_denied));
  }
  // A folder made here takes no entries from a default ACL of the bundle directory beyond its
  // owner's: nobody else may write it, whatever the bundle directory gives.
  if (::fchmod(parent.get(), 0700) != 0) {
    throw fs::filesystem_error("cannot make the folder for private bundle copies private", path,
                               last_error());
  }
  return parent;
}

// The order is make, lock, rename. Under its final name but not yet locked, the folder would look
// abandoned to another process's sweep and could be removed. The lock belongs to the open
// descriptor, so the rename does not disturb it.
file_descriptor make_locked_folder(int parent, const fs::path& path, std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<char, 20> text{};
    // Two 32-bit numbers as 16 hex digits: 0x1a and 0xff give "0000001a000000ff", made first as
    // ".0000001a000000ff".
    std::snprintf(text.data(), text.size(), "%08x%08x", random(), random());
    const std::string making = making_prefix + std::string(text.data());
    if (::mkdirat(parent, making.c_str(), 0700) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      throw fs::filesystem_error("cannot make a private directory for bundle copies", path, last_error());
    }
    file_descriptor folder(open_folder(parent, making.c_str()));
    // The kernel drops the lock with the process, however it ends.
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::renameat(parent, making.c_str(), parent, text.data()) != 0) {
      // Saved before the clean-up, which may overwrite errno.
      const auto error = last_error();
      ::unlinkat(parent, making.c_str(), AT_REMOVEDIR);
      throw fs::filesystem_error("cannot make a private directory for bundle copies", path, error);
    }
    name = text.data();
    return folder;
  }
  throw fs::filesystem_error("cannot make a private directory for bundle copies", path,
                             std::make_error_code(std::errc::file_exists));
}

void remove_abandoned_folders(int parent) noexcept {
  try {
    for (const auto& name : names_in(parent)) {
      if (name.front() == making_prefix) {
        continue;
      }
      // The lock is held until the end of this round, so two processes sweeping at once do not
      // both empty the folder. Links and plain files fail to open as folders and are left.
      const file_descriptor folder(open_folder(parent, name.c_str()));
      if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        continue; // its process still runs
      }
      empty_folder(folder.get());
      ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
  } catch (const std::exception&) {
    // Left for the next start.
  }
}

void empty_folder(int folder) noexcept {
  try {
    for (const auto& name : names_in(folder)) {
      // Files and links go here, a link being removed itself and not followed. A folder makes this
      // call fail and is then opened, emptied and removed. One entry that resists does not stop
      // the others.
      if (::unlinkat(folder, name.c_str(), 0) == 0) {
        continue;
      }
      if (const file_descriptor inner(open_folder(folder, name.c_str())); inner.get() >= 0) {
        empty_folder(inner.get());
      }
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
  } catch (const std::exception&) {
    // What is left stays.
  }
}

file_descriptor copy_into(int source, int folder, const std::string& name, const fs::path& path) {
  // O_EXCL refuses a name that exists already, even as a link. The fchmod() below is needed
  // because the umask cuts the mode given here.
  file_descriptor output(
      ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (output.get() < 0 || ::fchmod(output.get(), 0700) != 0) {
    throw fs::filesystem_error("cannot make a private bundle copy", path, last_error());
  }
  std::array<char, 65536> chunk{};
  for (off_t offset = 0;;) {
    // Reading by offset ignores and keeps the source's own position. A file of 100000 bytes is
    // read as 65536 at 0, 34464 at 65536, then 0 bytes, which ends the copy.
    const ssize_t count = ::pread(source, chunk.data(), chunk.size(), offset);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      throw fs::filesystem_error("cannot read the bundle file", path, last_error());
    }
    if (count == 0) {
      // The writes have left this descriptor's position at the end of the copy, so it must be read
      // by offset or after a seek.
      return output;
    }
    offset += count;
    for (ssize_t written = 0; written < count;) {
      const ssize_t step =
          ::write(output.get(), chunk.data() + written, static_cast<std::size_t>(count - written));
      if (step < 0 && errno == EINTR) {
        continue;
      }
      if (step < 0) {
        throw fs::filesystem_error("cannot write the private copy of the bundle file", path, last_error());
      }
      written += step;
    }
  }
}

private_copies::private_copies(int bundle_directory, const fs::path& path)
    : m_bundles(::fcntl(bundle_directory, F_DUPFD_CLOEXEC, 0)),
      m_parent(open_private_folders(bundle_directory, path / private_folders_name)) {
  // Another private_copies object of this same process is spared too, as flock() conflicts between
  // separately opened descriptors even within one process.
  remove_abandoned_folders(m_parent.get());
  m_folder = make_locked_folder(m_parent.get(), path / private_folders_name, m_name);
  m_path = path / private_folders_name / m_name;
}

private_copies::~private_copies() {
  // The members, and the lock with them, are released only after this body has run.
  empty_folder(m_folder.get());
  ::unlinkat(m_parent.get(), m_name.c_str(), AT_REMOVEDIR);
  // Left when another process still has its folder there.
  ::unlinkat(m_bundles.get(), private_folders_name, AT_REMOVEDIR);
}

bool private_copies::usable() const noexcept {
  struct stat status {};
  // A removed folder can still be examined through its open descriptor, but has no links left.
  return ::fstat(m_folder.get(), &status) == 0 && status.st_nlink > 0;
}

fs::path private_copies::copy(int source, const std::string& name, file_descriptor& copied) {
  // Counted before anything can fail, so no number is used twice. Two files named a.so become
  // 1/a.so and 2/a.so, each keeping its name.
  const std::string number = std::to_string(++m_made);
  const fs::path copy = m_path / number / fs::u8path(name);
  if (::mkdirat(m_folder.get(), number.c_str(), 0700) != 0) {
    throw fs::filesystem_error("cannot make a folder for a private bundle copy", copy.parent_path(),
                               last_error());
  }
  const file_descriptor folder(open_folder(m_folder.get(), number.c_str()));
  if (folder.get() < 0) {
    throw fs::filesystem_error("cannot open a folder for a private bundle copy", copy.parent_path(),
                               last_error());
  }
  // When this throws, `copied` is unchanged and the numbered folder stays until the destructor
  // empties the whole.
  copied = copy_into(source, folder.get(), name, copy);
  return copy;
}

void private_copies::discard(const fs::path& copy) noexcept {
  try {
    const std::string number = copy.parent_path().filename().string();
    if (copy.parent_path().parent_path() != m_path || number.empty()) {
      return;
    }
    const file_descriptor folder(open_folder(m_folder.get(), number.c_str()));
    if (folder.get() >= 0) {
      ::unlinkat(folder.get(), copy.filename().c_str(), 0);
    }
    ::unlinkat(m_folder.get(), number.c_str(), AT_REMOVEDIR);
  } catch (const std::exception&) {
    // Left for the folder's removal with this object.
  }
}

} // namespace bedrock
