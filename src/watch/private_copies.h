#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace relay::us_container::detail {

/// The watcher's copies of bundle files, each under a name used once, in a directory of its own
/// below "<bundle directory>/.relay-watch". The loader hands out an already loaded library again
/// for the same path, so a new build must come from a path never loaded before; and a library
/// loaded from a copy cannot be disturbed by a rewrite of the file in the bundle directory.
class PrivateCopies {
public:
  /// Makes the directory; throws std::filesystem::filesystem_error when it cannot.
  explicit PrivateCopies(const std::filesystem::path& bundleDirectory);
  /// Removes the directory with what is left in it. Code loaded from a copy stays mapped.
  ~PrivateCopies();
  PrivateCopies(const PrivateCopies&) = delete;
  PrivateCopies& operator=(const PrivateCopies&) = delete;

  /// Copies `source` (the file `fileName` of the bundle directory) and returns the copy's path.
  /// Throws std::filesystem::filesystem_error when it cannot.
  std::filesystem::path make(const std::filesystem::path& source, const std::string& fileName);
  /// Removes a copy made by make(); once its bundle is uninstalled nothing reads it again.
  void discard(const std::filesystem::path& copy) noexcept;

  const std::filesystem::path& directory() const noexcept { return m_directory; }

private:
  std::filesystem::path m_parent;
  std::filesystem::path m_directory;
  std::uint64_t m_made = 0;
};

} // namespace relay::us_container::detail
