#include "bundle/elf_section.h"

#include <algorithm>
#include <string>

namespace cppmicroservices::detail {

namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr std::uint64_t kNoBitsType = 8;
/// Section name tables are small; a larger one is taken for a damaged file.
constexpr std::uint64_t kNamesMax = 1U << 20U;

std::optional<std::string> readBytes(std::istream& in, std::uint64_t fileSize, std::uint64_t offset,
                                     std::uint64_t size) {
  if (offset > fileSize || size > fileSize - offset) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    return std::nullopt;
  }
  return bytes;
}

/// An unsigned value of `size` bytes at `offset` in the file's byte order, or 0 past the end.
std::uint64_t valueAt(std::string_view bytes, std::size_t offset, std::size_t size, bool bigEndian) {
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

} // namespace

std::optional<ElfSection> findElfSection(std::istream& in, std::uint64_t fileSize, std::string_view name) {
  const auto header = readBytes(in, fileSize, 0, std::min<std::uint64_t>(fileSize, kHeaderSize));
  if (!header || header->size() < kHeaderSize ||
      header->compare(0, 4,
                      "\x7f"
                      "ELF") != 0) {
    return std::nullopt;
  }
  const bool wide = (*header)[4] == 2;
  const bool bigEndian = (*header)[5] == 2;
  const std::size_t word = wide ? 8 : 4;
  const std::uint64_t table = valueAt(*header, wide ? 40 : 32, word, bigEndian);
  const std::uint64_t entrySize = valueAt(*header, wide ? 58 : 46, 2, bigEndian);
  const std::uint64_t entries = valueAt(*header, wide ? 60 : 48, 2, bigEndian);
  const std::uint64_t namesIndex = valueAt(*header, wide ? 62 : 50, 2, bigEndian);
  const std::uint64_t entryMin = wide ? 64 : 40;
  if (entries == 0 || entrySize < entryMin || namesIndex >= entries) {
    return std::nullopt;
  }
  const auto headers = readBytes(in, fileSize, table, entries * entrySize);
  if (!headers) {
    return std::nullopt;
  }
  const auto field = [&](std::uint64_t index, std::size_t narrowOffset, std::size_t wideOffset,
                         std::size_t size) {
    return valueAt(*headers, static_cast<std::size_t>(index * entrySize) + (wide ? wideOffset : narrowOffset),
                   size, bigEndian);
  };
  const auto offsetOf = [&](std::uint64_t index) { return field(index, 16, 24, word); };
  const auto sizeOf = [&](std::uint64_t index) { return field(index, 20, 32, word); };
  if (sizeOf(namesIndex) > kNamesMax) {
    return std::nullopt;
  }
  const auto names = readBytes(in, fileSize, offsetOf(namesIndex), sizeOf(namesIndex));
  if (!names) {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t nameOffset = field(i, 0, 0, 4);
    if (nameOffset >= names->size() || field(i, 4, 4, 4) == kNoBitsType) {
      continue;
    }
    const auto end = names->find('\0', static_cast<std::size_t>(nameOffset));
    if (std::string_view(*names).substr(static_cast<std::size_t>(nameOffset), end - nameOffset) != name) {
      continue;
    }
    const std::uint64_t offset = offsetOf(i);
    const std::uint64_t size = sizeOf(i);
    if (offset > fileSize || size > fileSize - offset) {
      return std::nullopt;
    }
    return ElfSection{offset, size};
  }
  return std::nullopt;
}

} // namespace cppmicroservices::detail
