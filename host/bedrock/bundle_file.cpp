#include <bedrock/bundle_file.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace bedrock::cppmicroservices::detail {

namespace {

namespace fs = std::filesystem;

/// The in-tree packaging ends the file with this line (see cmake/RelayEmbedManifest.cmake).
constexpr std::string_view inTreeTrailerEnd = "RELAY-BUNDLE-MANIFEST-END\n";
/// A zip archive ends with its end-of-central-directory record: this signature, 18 more bytes,
/// then a comment of at most 65535 bytes.
constexpr std::string_view zipEndSignature("PK\x05\x06", 4);
constexpr std::size_t zipEndSize = 22;
constexpr std::size_t zipCommentMax = 65535;
#if defined(__ELF__)
/// Enough of the file's start for an ELF header and, in practice, its program headers.
constexpr std::size_t headSize = 4096;
#endif

std::system_error readError(const fs::path& file) {
  return std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                           "cannot read " + file.u8string());
}

std::string readAt(std::ifstream& in, const fs::path& file, std::uintmax_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  errno = 0;
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (!in) {
    throw readError(file);
  }
  return bytes;
}

bool hasZipEnd(std::string_view tail) {
  if (tail.size() < zipEndSize) {
    return false;
  }
  for (std::size_t at = tail.size() - zipEndSize + 1; at-- > 0;) {
    if (tail.compare(at, zipEndSignature.size(), zipEndSignature) == 0) {
      const auto commentLength = static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 20])) |
                                 static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 21])) << 8U;
      if (at + zipEndSize + commentLength == tail.size()) {
        return true;
      }
    }
  }
  return false;
}

#if defined(__ELF__)
/// An unsigned value of `size` bytes at `offset` in the ELF byte order, or 0 past the end.
std::uint64_t elfValue(std::string_view bytes, std::size_t offset, std::size_t size, bool bigEndian) {
  if (offset + size > bytes.size()) {
    return 0;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[offset + (bigEndian ? i : size - 1 - i)]);
    value = value << 8U | byte;
  }
  return value;
}

/// An ELF shared object or program, told apart by the program interpreter that programs name.
BundleFile elfKind(std::string_view head) {
  constexpr std::uint64_t executableType = 2;
  constexpr std::uint64_t sharedType = 3;
  constexpr std::uint64_t interpreterSegment = 3;
  const bool wide = head[4] == 2;
  const bool bigEndian = head[5] == 2;
  const std::uint64_t type = elfValue(head, 16, 2, bigEndian);
  if (type == executableType) {
    return BundleFile::executable;
  }
  if (type != sharedType) {
    return BundleFile::other;
  }
  const std::uint64_t tableOffset = elfValue(head, wide ? 32 : 28, wide ? 8 : 4, bigEndian);
  const std::uint64_t entrySize = elfValue(head, wide ? 54 : 42, 2, bigEndian);
  const std::uint64_t entries = elfValue(head, wide ? 56 : 44, 2, bigEndian);
  for (std::uint64_t i = 0; i < entries && tableOffset + (i + 1) * entrySize <= head.size(); ++i) {
    if (elfValue(head, tableOffset + i * entrySize, 4, bigEndian) == interpreterSegment) {
      return BundleFile::executable;
    }
  }
  return BundleFile::library;
}
#endif

} // namespace

BundleFile classifyBundleFile(const fs::path& file) {
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw readError(file);
  }
  const std::uintmax_t size = fs::file_size(file);
  const std::size_t tailSize =
      static_cast<std::size_t>(std::min<std::uintmax_t>(size, zipEndSize + zipCommentMax));
  const std::string tail = readAt(in, file, size - tailSize, tailSize);
  if (tail.size() >= inTreeTrailerEnd.size() &&
      tail.compare(tail.size() - inTreeTrailerEnd.size(), inTreeTrailerEnd.size(), inTreeTrailerEnd) == 0) {
    return BundleFile::in_tree_bundle;
  }
  if (hasZipEnd(tail)) {
    return BundleFile::cppmicroservices_bundle;
  }
#if defined(__ELF__)
  const std::string head =
      readAt(in, file, 0, static_cast<std::size_t>(std::min<std::uintmax_t>(size, headSize)));
  if (head.size() >= 20 && head.compare(0, 4,
                                        "\x7f"
                                        "ELF") == 0) {
    return elfKind(head);
  }
  return BundleFile::other;
#else
  return BundleFile::other;
#endif
}

} // namespace bedrock::cppmicroservices::detail
