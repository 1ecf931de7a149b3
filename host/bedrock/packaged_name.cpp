#include <bedrock/packaged_name.h>

#include <bedrock/bundle_file.h>
#include <bedrock/elf_section.h>
#include <bedrock/trust.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace bedrock::cppmicroservices::detail {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view name_begin = "\nRELAY-BUNDLE-NAME-BEGIN\n";
constexpr std::string_view name_end = "RELAY-BUNDLE-NAME-END\n";
constexpr std::size_t length_digits = 20;
constexpr std::string_view zip_entry_signature("PK\x01\x02", 4);
constexpr std::size_t zip_entry_size = 46;
constexpr std::string_view manifest_entry = "/manifest.json";
/// Packaging read in one piece: the in-tree blocks hold the manifest, a zip's central directory
/// one entry per resource; anything larger is taken for a damaged file.
constexpr std::uint64_t bytes_max = 64U << 20U;

std::optional<std::string> read_at(int in, std::uint64_t file_size, std::uint64_t offset,
                                   std::uint64_t size) {
  if (size > bytes_max) {
    return std::nullopt;
  }
  return read_bytes(in, file_size, offset, size);
}

std::uint64_t little_endian(std::string_view bytes, std::size_t offset, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = value << 8U | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

/// The NAME block's text in the in-tree packaging `blocks`.
std::optional<std::string> in_tree_name(std::string_view blocks) {
  const auto begin = blocks.rfind(name_begin);
  if (begin == std::string_view::npos) {
    return std::nullopt;
  }
  const auto text = begin + name_begin.size();
  const auto end = blocks.find(name_end, text);
  if (end == std::string_view::npos || end < text + length_digits) {
    return std::nullopt;
  }
  return std::string(blocks.substr(text, end - length_digits - text));
}

/// The folder of the archive's "manifest.json", from the central directory that ends at the end
/// record `end_at` of the file (offsets inside the archive are not needed: the directory lies
/// just before its end record).
std::optional<std::string> zip_name(int in, std::uint64_t file_size, std::uint64_t end_at) {
  const auto end = read_at(in, file_size, end_at, zip_end_size);
  if (!end) {
    return std::nullopt;
  }
  const std::uint64_t directory_size = little_endian(*end, 12, 4);
  if (directory_size > end_at) {
    return std::nullopt;
  }
  const auto directory = read_at(in, file_size, end_at - directory_size, directory_size);
  if (!directory) {
    return std::nullopt;
  }
  const std::string_view entries(*directory);
  std::size_t at = 0;
  while (at + zip_entry_size <= entries.size() &&
         entries.compare(at, zip_entry_signature.size(), zip_entry_signature) == 0) {
    const auto name_size = static_cast<std::size_t>(little_endian(entries, at + 28, 2));
    const auto rest =
        static_cast<std::size_t>(little_endian(entries, at + 30, 2) + little_endian(entries, at + 32, 2));
    if (at + zip_entry_size + name_size > entries.size()) {
      return std::nullopt;
    }
    const auto name = entries.substr(at + zip_entry_size, name_size);
    const auto slash = name.find('/');
    if (slash != std::string_view::npos && slash > 0 && name.substr(slash) == manifest_entry) {
      return std::string(name.substr(0, slash));
    }
    at += zip_entry_size + name_size + rest;
  }
  return std::nullopt;
}

/// The offset of the zip end record that closes the `size` bytes at `offset`, if one does.
std::optional<std::uint64_t> zip_end_within(int in, std::uint64_t file_size, std::uint64_t offset,
                                            std::uint64_t size) {
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, zip_end_size + zip_comment_max);
  const auto tail = read_at(in, file_size, offset + size - tail_size, tail_size);
  if (!tail) {
    return std::nullopt;
  }
  if (const auto at = zip_end_in(*tail)) {
    return offset + size - tail_size + *at;
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> packaged_bundle_name(const fs::path& file) {
  // Opened without waiting (a FIFO put in a bundle's place must not stall the reader) and read
  // only when it is a regular file.
  const file_descriptor opened(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (opened.get() < 0 || ::fstat(opened.get(), &status) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read " + file.u8string());
  }
  if (!S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  const int in = opened.get();
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (const auto section = find_elf_section(in, size, in_tree_section)) {
    if (const auto blocks = read_at(in, size, section->offset, section->size)) {
      return in_tree_name(*blocks);
    }
    return std::nullopt;
  }
  if (const auto section = find_elf_section(in, size, cppmicroservices_section)) {
    if (const auto end = zip_end_within(in, size, section->offset, section->size)) {
      return zip_name(in, size, *end);
    }
    return std::nullopt;
  }
  if (const auto end = zip_end_within(in, size, 0, size)) {
    return zip_name(in, size, *end);
  }
  // The in-tree trailer: the blocks at the very end of the file, the manifest's last, after its
  // length; the NAME block, short, comes just before it.
  const std::uint64_t end_size = length_digits + in_tree_trailer_end.size();
  const auto end = read_at(in, size, size - std::min(size, end_size), std::min(size, end_size));
  if (!end || end->size() < end_size ||
      end->compare(length_digits, in_tree_trailer_end.size(), in_tree_trailer_end) != 0 ||
      end->find_first_not_of("0123456789") < length_digits) {
    return std::nullopt;
  }
  const std::uint64_t manifest_size = std::stoull(end->substr(0, length_digits));
  const std::uint64_t name_room = 4096;
  if (manifest_size > bytes_max) {
    return std::nullopt;
  }
  const std::uint64_t tail_size = std::min(size, manifest_size + end_size + name_room);
  if (const auto tail = read_at(in, size, size - tail_size, tail_size)) {
    return in_tree_name(*tail);
  }
  return std::nullopt;
}

} // namespace bedrock::cppmicroservices::detail
