#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace bedrock::cppmicroservices::detail {

/// The in-tree packaging ends the file with this line (see cmake/RelayEmbedManifest.cmake).
inline constexpr std::string_view in_tree_trailer_end = "RELAY-BUNDLE-MANIFEST-END\n";
/// The ELF sections that carry a bundle's manifest where stripping leaves it: the in-tree
/// packaging's, and CppMicroServices' when it links its resources in.
inline constexpr std::string_view in_tree_section = "relay_bundle";
inline constexpr std::string_view cppmicroservices_section = ".us_resources";
/// A zip archive ends with its end-of-central-directory record: a signature, 18 more bytes, then a
/// comment of at most 65535 bytes.
inline constexpr std::size_t zip_end_size = 22;
inline constexpr std::size_t zip_comment_max = 65535;

/// The offset in `tail` of the last zip end record whose comment ends where `tail` ends, if any.
std::optional<std::size_t> zip_end_in(std::string_view tail);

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
