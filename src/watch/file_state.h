#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace relay::us_container::detail {

/// What a directory entry is, as far as telling a changed file from an unchanged one needs.
struct Fingerprint {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0; // nanoseconds

  friend bool operator==(const Fingerprint& a, const Fingerprint& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified;
  }
  friend bool operator!=(const Fingerprint& a, const Fingerprint& b) { return !(a == b); }
};

/// The fingerprint of the regular file at `path` (links followed); none when there is no such file.
std::optional<Fingerprint> fingerprintOf(const std::filesystem::path& path);

/// Which directory a path names: another directory made at the same path is another one.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const DirectoryIdentity& a, const DirectoryIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
  }
  friend bool operator!=(const DirectoryIdentity& a, const DirectoryIdentity& b) { return !(a == b); }
};

/// The identity of the directory at `path` (links followed); none when there is no directory.
std::optional<DirectoryIdentity> directoryIdentityOf(const std::filesystem::path& path);

/// Whether a file of this name can be a bundle: a library's name, as the installer takes them.
bool isBundleFileName(const std::string& fileName);

/// The bundle files directly in `directory`, by name. Throws std::filesystem::filesystem_error
/// when the directory cannot be read.
std::map<std::string, Fingerprint> scanBundleFiles(const std::filesystem::path& directory);

/// Whether the two files hold the same bytes; false when either cannot be read.
bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace relay::us_container::detail
