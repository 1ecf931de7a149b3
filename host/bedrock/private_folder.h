#pragma once

#include <relay/host_export.h>

#include <bedrock/trust.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace bedrock {

/// The name of the folder below a bundle directory that holds the private folders of every
/// process that copies bundle files there before loading them.
inline constexpr const char* private_folders_name = ".relay-watch";

/// Opens the folder `private_folders_name` of the open bundle directory `bundle_directory`, making it
/// if need be, never through a link and only when this process's user owns it and nobody else can
/// write it. Throws std::filesystem::filesystem_error naming `path` otherwise.
RELAY_HOST_EXPORT file_descriptor open_private_folders(int bundle_directory,
                                                       const std::filesystem::path& path);

/// Makes a new folder of this process in the open `parent`, writable by its user alone and locked
/// (flock) through the returned descriptor for as long as it stays open, so that a later process can
/// tell it from the folder of a process that is gone. Its name is returned in `name`. Throws
/// std::filesystem::filesystem_error naming `path` when it cannot.
RELAY_HOST_EXPORT file_descriptor make_locked_folder(int parent, const std::filesystem::path& path,
                                                     std::string& name);

/// Removes the folders in the open `parent` that make_locked_folder() made and whose lock no
/// process holds any more: those of processes that were killed.
RELAY_HOST_EXPORT void remove_abandoned_folders(int parent) noexcept;

/// Removes every entry of the open folder `folder`, and the folders in it with theirs.
RELAY_HOST_EXPORT void empty_folder(int folder) noexcept;

/// Copies what `source` reads from its start into the new file `name` of the open folder `folder`,
/// made for this process's user alone. Throws std::filesystem::filesystem_error naming `path`.
RELAY_HOST_EXPORT file_descriptor copy_into(int source, int folder, const std::string& name,
                                            const std::filesystem::path& path);

/// Copies of bundle files in a locked folder of this process below their bundle directory's
/// `private_folders_name`, each in a numbered folder of its own and under its own name, removed with
/// this object. What is loaded from a copy is what was copied from the checked descriptor: nobody else
/// can write there.
class RELAY_HOST_EXPORT private_copies {
public:
  /// Throws std::filesystem::filesystem_error when the folders cannot be made safely.
  private_copies(int bundle_directory, const std::filesystem::path& path);
  ~private_copies();
  private_copies(const private_copies&) = delete;
  private_copies& operator=(const private_copies&) = delete;

  /// Whether its folder is still there: not removed with its bundle directory.
  bool usable() const noexcept;

  /// The copy of what `source` reads, named `name`, and its descriptor for reading.
  std::filesystem::path copy(int source, const std::string& name, file_descriptor& copied);
  /// Removes a copy that copy() made, with its folder; any other path is left alone.
  void discard(const std::filesystem::path& copy) noexcept;

private:
  file_descriptor m_bundles;
  file_descriptor m_parent;
  file_descriptor m_folder;
  std::filesystem::path m_path;
  std::string m_name;
  std::uint64_t m_made = 0;
};

} // namespace bedrock
