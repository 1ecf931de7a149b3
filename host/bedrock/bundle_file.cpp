#include <bedrock/bundle_file.h>

#include <bedrock/elf_section.h>
#include <bedrock/trust.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace bedrock::cppmicroservices::detail {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view zip_end_signature("PK\x05\x06", 4);
/// Enough of the end for the in-tree trailer's last line and a zip end record with a short
/// comment: all that a bundle's classification reads. Only a file without either is read further.
constexpr std::size_t short_tail_size = 512;
#if defined(__ELF__)
/// Enough of the file's start for an ELF header and, in practice, its program headers.
constexpr std::size_t head_size = 4096;
#endif

// A short read need not set errno, so EIO stands in when it is 0. This relies on callers clearing
// errno before the operation.
std::system_error read_error(const fs::path& file) {
  return std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                           "cannot read " + file.u8string());
}

std::string read_at(int in, std::uint64_t file_size, const fs::path& file, std::uint64_t offset,
                    std::size_t size) {
  errno = 0;
  if (auto bytes = read_bytes(in, file_size, offset, size)) {
    return std::move(*bytes);
  }
  throw read_error(file); // an error, or the file grew shorter
}

#if defined(__ELF__)
/// An unsigned value of `size` bytes at `offset` in the ELF byte order, or 0 past the end.
std::uint64_t elf_value(std::string_view bytes, std::size_t offset, std::size_t size, bool big_endian) {
  if (offset + size > bytes.size()) {
    return 0;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[offset + (big_endian ? i : size - 1 - i)]);
    value = value << 8U | byte;
  }
  return value;
}

/// An ELF shared object or program, told apart by the program interpreter that programs name.
bundle_file elf_kind(std::string_view head) {
  constexpr std::uint64_t executable_type = 2;
  constexpr std::uint64_t shared_type = 3;
  constexpr std::uint64_t interpreter_segment = 3;
  const bool wide = head[4] == 2;
  const bool big_endian = head[5] == 2;
  const std::uint64_t type = elf_value(head, 16, 2, big_endian);
  if (type == executable_type) {
    return bundle_file::executable;
  }
  // Position-independent programs carry the shared type too, so from here only an interpreter
  // segment tells them from libraries.
  if (type != shared_type) {
    return bundle_file::other;
  }
  // Field positions differ between the 64-bit and 32-bit ELF headers, hence the pairs of offsets.
  const std::uint64_t table_offset = elf_value(head, wide ? 32 : 28, wide ? 8 : 4, big_endian);
  const std::uint64_t entry_size = elf_value(head, wide ? 54 : 42, 2, big_endian);
  const std::uint64_t entries = elf_value(head, wide ? 56 : 44, 2, big_endian);
  // Only entries that lie wholly within `head` are examined. With a table at 64 and entries of 56
  // bytes, 4096 bytes hold 72 of them; if none names an interpreter, the file counts as a library.
  for (std::uint64_t i = 0; i < entries && table_offset + (i + 1) * entry_size <= head.size(); ++i) {
    if (elf_value(head, table_offset + i * entry_size, 4, big_endian) == interpreter_segment) {
      return bundle_file::executable;
    }
  }
  return bundle_file::library;
}
#endif

} // namespace

std::optional<std::size_t> zip_end_in(std::string_view tail) {
  std::optional<std::size_t> last;
  // find() looks for the signature's first byte with memchr; a comparison at every offset of the
  // 64 KiB read for a file without a short tail took 0.2 ms.
  for (auto at = tail.find(zip_end_signature);
       at != std::string_view::npos && at + zip_end_size <= tail.size();
       at = tail.find(zip_end_signature, at + 1)) {
    const auto comment_length = static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 20])) |
                                static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 21])) << 8U;
    if (at + zip_end_size + comment_length == tail.size()) {
      last = at;
    }
  }
  return last;
}

bundle_file classify_bundle_file(const fs::path& file) {
  // Opened without waiting, so that a FIFO put in a file's place stalls nobody.
  const file_descriptor in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (in.get() < 0 || ::fstat(in.get(), &status) != 0) {
    throw read_error(file);
  }
  if (!S_ISREG(status.st_mode)) {
    throw std::system_error(
        std::make_error_code(S_ISDIR(status.st_mode) ? std::errc::is_a_directory : std::errc::not_supported),
        "cannot read " + file.u8string());
  }
  return classify_bundle_file(in.get(), static_cast<std::uint64_t>(status.st_size), file);
}

bundle_file classify_bundle_file(int in, std::uint64_t size, const fs::path& file) {
  const auto tail_of = [&](std::size_t most) {
    const auto tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, most));
    return read_at(in, size, file, size - tail_size, tail_size);
  };
  const std::string tail = tail_of(short_tail_size);
  if (tail.size() >= in_tree_trailer_end.size() &&
      tail.compare(tail.size() - in_tree_trailer_end.size(), in_tree_trailer_end.size(),
                   in_tree_trailer_end) == 0) {
    return bundle_file::in_tree_bundle;
  }
  if (zip_end_in(tail) || (size > tail.size() && zip_end_in(tail_of(zip_end_size + zip_comment_max)))) {
    return bundle_file::cppmicroservices_bundle;
  }
#if defined(__ELF__)
  const std::string head =
      read_at(in, size, file, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, head_size)));
  if (head.size() >= 20 && head.compare(0, 4,
                                        "\x7f"
                                        "ELF") == 0) {
    const auto kind = elf_kind(head);
    if (kind == bundle_file::library) {
      if (find_elf_section(in, size, in_tree_section)) {
        return bundle_file::in_tree_bundle;
      }
      if (find_elf_section(in, size, cppmicroservices_section)) {
        return bundle_file::cppmicroservices_bundle;
      }
    }
    return kind;
  }
  return bundle_file::other;
#else
  return bundle_file::other;
#endif
}

} // namespace bedrock::cppmicroservices::detail
