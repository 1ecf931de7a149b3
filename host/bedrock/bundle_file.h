#pragma once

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
/// the kind of binary. Throws std::system_error when the file cannot be read.
bundle_file classify_bundle_file(const std::filesystem::path& file);

} // namespace bedrock::cppmicroservices::detail
