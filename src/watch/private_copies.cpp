#include "watch/private_copies.h"

#include <bedrock/install.h>
#include <bedrock/log.h>
#include <bedrock/private_folder.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <system_error>
#include <utility>
#include <vector>

namespace relay::us_container::detail {

namespace fs = std::filesystem;

namespace {

constexpr const char* parentName = ".relay-watch";

std::error_code lastError() {
  return {errno, std::generic_category()};
}

Descriptor openFolder(int at, const std::string& name) {
  return Descriptor(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string modeText(mode_t mode) {
  std::array<char, 8> digits{};
  std::snprintf(digits.data(), digits.size(), "%04o", static_cast<unsigned>(mode & 07777U));
  return digits.data();
}

Descriptor openBundleDirectory(const fs::path& directory) {
  Descriptor bundles(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (bundles.get() < 0) {
    throw fs::filesystem_error("cannot open the bundle directory", directory, lastError());
  }
  return bundles;
}

std::pair<dev_t, ino_t> identityOf(int folder, const fs::path& path) {
  struct stat status {};
  if (::fstat(folder, &status) != 0) {
    throw fs::filesystem_error("cannot examine a folder for private bundle copies", path, lastError());
  }
  return {status.st_dev, status.st_ino};
}

// The folder for every watcher's copies: made here, or one made before by this process's user that
// nobody else can write. Never a link, whatever it points to.
Descriptor openParent(int bundles, const fs::path& path) {
  if (::mkdirat(bundles, parentName, 0700) != 0 && errno != EEXIST) {
    throw fs::filesystem_error("cannot make the folder for private bundle copies", path, lastError());
  }
  Descriptor parent = openFolder(bundles, parentName);
  if (parent.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      throw fs::filesystem_error("not using it for private bundle copies: it is a link or no folder", path,
                                 lastError());
    }
    throw fs::filesystem_error("cannot open the folder for private bundle copies", path, lastError());
  }
  struct stat status {};
  if (::fstat(parent.get(), &status) != 0) {
    throw fs::filesystem_error("cannot examine the folder for private bundle copies", path, lastError());
  }
  if (status.st_uid != ::geteuid()) {
    throw fs::filesystem_error("not using it for private bundle copies: it is owned by user " +
                                   std::to_string(status.st_uid) + ", not by this process's user " +
                                   std::to_string(::geteuid()),
                               path, std::make_error_code(std::errc::permission_denied));
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw fs::filesystem_error("not using it for private bundle copies: group or others can write it (mode " +
                                   modeText(status.st_mode) + ")",
                               path, std::make_error_code(std::errc::permission_denied));
  }
  return parent;
}

// Removes every entry of the open folder `folder`, and the folders in it with theirs.
void emptyFolder(int folder) noexcept {
  const int listed = ::dup(folder);
  if (listed < 0) {
    return;
  }
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(listing);
  for (const auto& name : names) {
    if (::unlinkat(folder, name.c_str(), 0) == 0) {
      continue;
    }
    if (const Descriptor inner = openFolder(folder, name); inner.get() >= 0) {
      emptyFolder(inner.get());
    }
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

void copyContent(int input, int output, const fs::path& source) {
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t count = ::read(input, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      throw fs::filesystem_error("cannot read the bundle file", source, lastError());
    }
    if (count == 0) {
      return;
    }
    for (ssize_t written = 0; written < count;) {
      const ssize_t step = ::write(output, chunk.data() + written, static_cast<std::size_t>(count - written));
      if (step < 0 && errno == EINTR) {
        continue;
      }
      if (step < 0) {
        throw fs::filesystem_error("cannot write the private copy of the bundle file", source, lastError());
      }
      written += step;
    }
  }
}

bedrock::log::basic_diagnostic_logger<char>& installLog() {
  static bedrock::log::basic_diagnostic_logger<char> logger{
      std::string(bedrock::cppmicroservices::install_channel)};
  return logger;
}

} // namespace

PrivateCopies::PrivateCopies(const fs::path& bundleDirectory, bedrock::trust_policy policy)
    : m_bundleDirectory(bundleDirectory), m_parent(bundleDirectory / parentName), m_policy(policy) {
  makeFolders();
}

void PrivateCopies::makeFolders() {
  m_directory.clear();
  const Descriptor bundles = openBundleDirectory(m_bundleDirectory);
  const Descriptor parent = openParent(bundles.get(), m_parent);
  m_parentId = identityOf(parent.get(), m_parent);
  // Copies left by a host that was killed.
  bedrock::remove_abandoned_folders(parent.get());
  // A name no other watcher, in this process or another, has; made through the folder opened
  // above, so that nothing put in the folder's place since counts.
  std::string name;
  m_lock = bedrock::make_locked_folder(parent.get(), m_parent, name);
  m_directory = m_parent / name;
  m_folderId = identityOf(m_lock.get(), m_directory);
}

PrivateCopies::~PrivateCopies() {
  try {
    const auto folders = openOwnFolders();
    emptyFolder(folders.directory.get());
    ::unlinkat(folders.parent.get(), m_directory.filename().c_str(), AT_REMOVEDIR);
  } catch (const std::exception&) {
    // Gone or replaced: nothing of ours is left to remove.
  }
  // Left when another watcher still has its directory there.
  std::error_code ignored;
  fs::remove(m_parent, ignored);
}

PrivateCopies::OwnFolders PrivateCopies::openOwnFolders() const {
  const Descriptor bundles = openBundleDirectory(m_bundleDirectory);
  OwnFolders folders{openFolder(bundles.get(), parentName), Descriptor()};
  if (folders.parent.get() < 0 || identityOf(folders.parent.get(), m_parent) != m_parentId) {
    throw fs::filesystem_error("the folder for private bundle copies was replaced", m_parent,
                               std::make_error_code(std::errc::permission_denied));
  }
  folders.directory = openFolder(folders.parent.get(), m_directory.filename().string());
  if (folders.directory.get() < 0 || identityOf(folders.directory.get(), m_directory) != m_folderId) {
    throw fs::filesystem_error("the private directory for bundle copies was replaced", m_directory,
                               std::make_error_code(std::errc::permission_denied));
  }
  return folders;
}

bedrock::checked_file PrivateCopies::admit(const fs::path& source) const {
  const bedrock::trust_checks checks;
  const auto directory = checks.open_directory(m_bundleDirectory);
  auto file = checks.open_file(directory, source.is_absolute() ? source : fs::absolute(source));
  if (file.descriptor.get() < 0) {
    if (file.error == EMFILE || file.error == ENFILE || file.error == ENOMEM) {
      throw fs::filesystem_error("cannot open the bundle file", source,
                                 {file.error, std::generic_category()});
    }
    throw bedrock::untrusted_file(source, {file.unusable ? *file.unusable : std::string("cannot be opened")});
  }
  if (m_policy == bedrock::trust_policy::off) {
    return file;
  }
  auto reasons = directory.reasons;
  reasons.insert(reasons.end(), file.reasons.begin(), file.reasons.end());
  if (reasons.empty()) {
    return file;
  }
  if (m_policy == bedrock::trust_policy::enforce) {
    throw bedrock::untrusted_file(source, reasons);
  }
  auto& logger = installLog();
  if (logger.enabled(bedrock::log::severity::warning)) {
    logger.write(bedrock::log::severity::warning, [&](std::ostream& out) {
      out << "Installing untrusted " << source.u8string() << ": " << bedrock::joined(reasons);
    });
  }
  return file;
}

fs::path PrivateCopies::make(const fs::path& source, const std::string& fileName) {
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos) {
    throw fs::filesystem_error("not a file name of the bundle directory", source,
                               std::make_error_code(std::errc::invalid_argument));
  }
  // Gone with a bundle directory removed and made again while the watcher was stopped: made anew,
  // as safely as at first.
  std::error_code missing;
  if (fs::symlink_status(m_directory, missing).type() == fs::file_type::not_found) {
    makeFolders();
  }
  // Copied from what was judged, never from the path again.
  const auto input = admit(source).descriptor.release();
  const Descriptor checkedInput(input);
  // Each copy has a folder of its own and keeps the file's name.
  const std::string folderName = std::to_string(++m_made);
  const fs::path copy = m_directory / folderName / fileName;
  const auto folders = openOwnFolders();
  if (::mkdirat(folders.directory.get(), folderName.c_str(), 0700) != 0) {
    throw fs::filesystem_error("cannot make a folder for a private bundle copy", copy.parent_path(),
                               lastError());
  }
  try {
    const Descriptor folder = openFolder(folders.directory.get(), folderName);
    const Descriptor output(
        ::openat(folder.get(), fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (folder.get() < 0 || output.get() < 0) {
      throw fs::filesystem_error("cannot make a private bundle copy", copy, lastError());
    }
    copyContent(checkedInput.get(), output.get(), source);
    // The copy is what gets loaded, and nobody else can change it: its digest is the one that counts.
    if (const auto digests = bedrock::cppmicroservices::trust().digests) {
      if (auto refusal = digests->refusal(fileName, copy)) {
        throw bedrock::untrusted_file(source, {std::move(*refusal)});
      }
    }
  } catch (...) {
    discard(copy);
    throw;
  }
  return copy;
}

void PrivateCopies::discard(const fs::path& copy) noexcept {
  const std::string folderName = copy.parent_path().filename().string();
  if (copy.parent_path().parent_path() != m_directory || folderName.empty()) {
    return;
  }
  try {
    const auto folders = openOwnFolders();
    if (const Descriptor folder = openFolder(folders.directory.get(), folderName); folder.get() >= 0) {
      ::unlinkat(folder.get(), copy.filename().c_str(), 0);
    }
    ::unlinkat(folders.directory.get(), folderName.c_str(), AT_REMOVEDIR);
  } catch (const std::exception&) {
    // Gone or replaced: nothing of ours is left to remove.
  }
}

} // namespace relay::us_container::detail
