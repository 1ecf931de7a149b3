#pragma once

#include <cstdint>
#include <filesystem>

namespace bedrock::cppmicroservices::detail {

/// What a regular file is, as far as installing it as a bundle goes.
enum class bundle_file {
  in_tree_bundle,          // a library carrying the in-tree framework's manifest (trailer or section)
  cppmicroservices_bundle, // a library carrying CppMicroServices' zip archive, appended or linked in
  executable,              // a program, not a library
  library,                 // a shared library without a bundle manifest
  other,                   // anything else, or where the platform's binaries are not told apart
};

/// Judges `file` by its content: the end of the file for a bundle's packaging, the header for
/// the kind of binary. Throws std::system_error when the file cannot be read, or is no regular file
/// (opened without waiting on a FIFO or a device).
bundle_file classify_bundle_file(const std::filesystem::path& file);
/// The same for the regular file of `size` bytes open for reading as `file`, whose offset is left
/// alone; `name` names it in errors.
bundle_file classify_bundle_file(int file, std::uint64_t size, const std::filesystem::path& name);

} // namespace bedrock::cppmicroservices::detail
