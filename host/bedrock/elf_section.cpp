/*
 * Finds a named section in an ELF file and returns where its bytes lie, reading through a
 * descriptor whose position never moves. The search reads the header, then the whole section
 * table, then the table of section names, and each read depends on values taken from the one
 * before. Those values come from the file, so they are checked before use, and a failed check or
 * read ends the search with nothing.
 */
#include <bedrock/elf_section.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace bedrock::cppmicroservices::detail {

std::optional<std::string> read_bytes(int file, std::uint64_t file_size, std::uint64_t offset,
                                      std::uint64_t size) {
  // Subtracting avoids the wrap that offset + size could suffer with huge values. In a file of 100
  // bytes, offset 90 passes with size 10 and fails with 11. Checking before the allocation also
  // keeps the buffer no larger than file_size.
  if (offset > file_size || size > file_size - offset) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t count =
        ::pread(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return std::nullopt; // an error, or the file grew shorter
    }
    done += static_cast<std::size_t>(count);
  }
  return bytes;
}

namespace {

constexpr std::size_t header_size = 64;
constexpr std::uint64_t no_bits_type = 8;
/// Section name tables are small; a larger one is taken for a damaged file.
constexpr std::uint64_t names_max = 1U << 20U;

/// An unsigned value of `size` bytes at `offset` in the file's byte order, or 0 past the end.
std::uint64_t value_at(std::string_view bytes, std::size_t offset, std::size_t size, bool big_endian) {
  if (offset + size > bytes.size()) {
    return 0;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // The most significant byte is taken first: little-endian bytes 34 12 are read as 12, then 34,
    // giving 0x1234.
    const auto byte = static_cast<unsigned char>(bytes[offset + (big_endian ? i : size - 1 - i)]);
    value = value << 8U | byte;
  }
  return value;
}

} // namespace

std::optional<elf_section> find_elf_section(int file, std::uint64_t file_size, std::string_view name) {
  const auto header = read_bytes(file, file_size, 0, std::min<std::uint64_t>(file_size, header_size));
  if (!header || header->size() < header_size ||
      header->compare(0, 4,
                      "\x7f"
                      "ELF") != 0) {
    return std::nullopt;
  }
  const bool wide = (*header)[4] == 2;
  const bool big_endian = (*header)[5] == 2;
  const std::size_t word = wide ? 8 : 4;
  const std::uint64_t table = value_at(*header, wide ? 40 : 32, word, big_endian);
  const std::uint64_t entry_size = value_at(*header, wide ? 58 : 46, 2, big_endian);
  const std::uint64_t entries = value_at(*header, wide ? 60 : 48, 2, big_endian);
  const std::uint64_t names_index = value_at(*header, wide ? 62 : 50, 2, big_endian);
  const std::uint64_t entry_min = wide ? 64 : 40;
  // With these bounds, the fields read below stay inside their own entry, and the name table's
  // index is a valid one.
  if (entries == 0 || entry_size < entry_min || names_index >= entries) {
    return std::nullopt;
  }
  // Both factors are 16-bit values, so the product cannot overflow 64 bits.
  const auto headers = read_bytes(file, file_size, table, entries * entry_size);
  if (!headers) {
    return std::nullopt;
  }
  const auto field = [&](std::uint64_t index, std::size_t narrow_offset, std::size_t wide_offset,
                         std::size_t size) {
    return value_at(*headers,
                    static_cast<std::size_t>(index * entry_size) + (wide ? wide_offset : narrow_offset), size,
                    big_endian);
  };
  const auto offset_of = [&](std::uint64_t index) { return field(index, 16, 24, word); };
  const auto size_of = [&](std::uint64_t index) { return field(index, 20, 32, word); };
  if (size_of(names_index) > names_max) {
    return std::nullopt;
  }
  const auto names = read_bytes(file, file_size, offset_of(names_index), size_of(names_index));
  if (!names) {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t name_offset = field(i, 0, 0, 4);
    if (name_offset >= names->size() || field(i, 4, 4, 4) == no_bits_type) {
      continue;
    }
    // A name without a terminator runs to the end of the table, since substr clamps the length.
    const auto end = names->find('\0', static_cast<std::size_t>(name_offset));
    if (std::string_view(*names).substr(static_cast<std::size_t>(name_offset), end - name_offset) != name) {
      continue;
    }
    const std::uint64_t offset = offset_of(i);
    const std::uint64_t size = size_of(i);
    // The first section that matches decides: if its range leaves the file, later ones of the same
    // name are not tried.
    if (offset > file_size || size > file_size - offset) {
      return std::nullopt;
    }
    return elf_section{offset, size};
  }
  return std::nullopt;
}

} // namespace bedrock::cppmicroservices::detail
