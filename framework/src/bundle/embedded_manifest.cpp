#include "bundle/embedded_manifest.h"

#include "bundle/elf_section.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace cppmicroservices::detail {

namespace {

// The fixed width lets the tail be found from the block's end; 20 digits are enough for the
// largest 64-bit value, 18446744073709551615.
constexpr std::size_t kLengthDigits = 20;

struct Block {
  std::string content;
  // Offset of the begin marker's leading newline, which is also where a block placed before this
  // one ends.
  std::uintmax_t start;
};

std::optional<std::string> readAt(std::ifstream& in, std::uintmax_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  // A short read fails too, so a returned string holds exactly `count` bytes from the file.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(count))) {
    return std::nullopt;
  }
  return bytes;
}

// The block of `kind` that ends at byte `end` of the file, if one does.
std::optional<Block> readBlock(std::ifstream& in, std::uintmax_t end, const std::string& kind) {
  const std::string begin = "\nRELAY-BUNDLE-" + kind + "-BEGIN\n";
  const std::string close = "RELAY-BUNDLE-" + kind + "-END\n";
  const auto tail = kLengthDigits + close.size();
  // Keeps the unsigned subtractions below from wrapping when there is no room for even an empty
  // block.
  if (end < tail + begin.size()) {
    return std::nullopt;
  }
  const auto trailer = readAt(in, end - tail, tail);
  if (!trailer || trailer->compare(kLengthDigits, close.size(), close) != 0) {
    return std::nullopt;
  }
  const auto digits = trailer->substr(0, kLengthDigits);
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  // Twenty digits may exceed what the type holds; such a length cannot be this file's.
  std::uintmax_t length = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // The bound keeps a corrupt length from wrapping the offset below or asking for more memory than
  // the file could fill.
  if (parsed.ec != std::errc() || length > end - tail - begin.size()) {
    return std::nullopt;
  }
  // For a MANIFEST block the begin marker is 29 bytes and the tail 20 + 26 = 46. With end 1000 and
  // length 100 the block starts at 1000 - 46 - 100 - 29 = 825 and its content at 854.
  const auto start = end - tail - length - begin.size();
  auto block = readAt(in, start, begin.size() + length);
  if (!block || block->compare(0, begin.size(), begin) != 0) {
    return std::nullopt;
  }
  return Block{block->substr(begin.size()), start};
}

} // namespace

std::optional<EmbeddedBundle> readEmbeddedBundle(const std::string& location) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(location, error)) {
    return std::nullopt;
  }
  const auto size = std::filesystem::file_size(location, error);
  if (error) {
    return std::nullopt;
  }
  std::ifstream in(location, std::ios::binary);
  auto manifest = readBlock(in, size, "MANIFEST");
  if (!manifest) {
    // A file that ends like a trailer is judged by it alone. Otherwise the blocks lie in the
    // section the build puts them in, which stripping keeps.
    const std::string close = "RELAY-BUNDLE-MANIFEST-END\n";
    in.clear();
    if (size >= close.size() && readAt(in, size - close.size(), close.size()) == close) {
      return std::nullopt;
    }
    in.clear();
    const auto section = findElfSection(in, size, "relay_bundle");
    if (!section) {
      return std::nullopt;
    }
    in.clear();
    manifest = readBlock(in, section->offset + section->size, "MANIFEST");
    if (!manifest || manifest->start < section->offset) {
      return std::nullopt;
    }
  }
  EmbeddedBundle result{std::move(manifest->content), std::nullopt, {}};
  in.clear();
  auto end = manifest->start;
  if (auto name = readBlock(in, end, "NAME")) {
    result.name = std::move(name->content);
    end = name->start;
  }
  // Each resource block holds its path, a line break, then its bytes.
  in.clear();
  while (auto resource = readBlock(in, end, "RESOURCE")) {
    const auto lineEnd = resource->content.find('\n');
    if (lineEnd == std::string::npos) {
      break;
    }
    result.resources.emplace(resource->content.substr(0, lineEnd), resource->content.substr(lineEnd + 1));
    end = resource->start;
    in.clear();
  }
  return result;
}

} // namespace cppmicroservices::detail
