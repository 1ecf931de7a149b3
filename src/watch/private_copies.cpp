#include "watch/private_copies.h"

#include <bedrock/install.h>
#include <bedrock/log.h>
#include <bedrock/private_folder.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <system_error>
#include <utility>

namespace relay::us_container::detail {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

Descriptor openFolder(int at, const std::string& name) {
  return Descriptor(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

bedrock::log::basic_diagnostic_logger<char>& installLog() {
  static bedrock::log::basic_diagnostic_logger<char> logger{
      std::string(bedrock::cppmicroservices::install_channel)};
  return logger;
}

} // namespace

PrivateCopies::PrivateCopies(const fs::path& bundleDirectory, bedrock::trust_policy policy)
    : m_bundleDirectory(bundleDirectory), m_parent(bundleDirectory / bedrock::private_folders_name),
      m_policy(policy) {
  makeFolders();
}

void PrivateCopies::makeFolders() {
  m_directory.clear();
  const Descriptor bundles = openBundleDirectory(m_bundleDirectory);
  const Descriptor parent(bedrock::open_private_folders(bundles.get(), m_parent).release());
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
    bedrock::empty_folder(folders.directory.get());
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
  OwnFolders folders{openFolder(bundles.get(), bedrock::private_folders_name), Descriptor()};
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
  // A file of the bundle directory is looked up in the directory just opened, which spares a second
  // walk from the root.
  const fs::path name = source.parent_path() == m_bundleDirectory ? source.filename()
                        : source.is_absolute()                    ? source
                                                                  : fs::absolute(source);
  auto file = checks.open_file(directory, name);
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
    if (folder.get() < 0) {
      throw fs::filesystem_error("cannot make a private bundle copy", copy, lastError());
    }
    bedrock::copy_into(checkedInput.get(), folder.get(), fileName, copy);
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
