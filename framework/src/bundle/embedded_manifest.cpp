#include "bundle/embedded_manifest.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace cppmicroservices::detail {

namespace {

const std::string kBegin = "\nRELAY-BUNDLE-MANIFEST-BEGIN\n";
const std::string kEnd = "RELAY-BUNDLE-MANIFEST-END\n";
constexpr std::size_t kLengthDigits = 20;

std::optional<std::string> readAt(std::ifstream& in, std::uintmax_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(count))) {
    return std::nullopt;
  }
  return bytes;
}

} // namespace

std::optional<std::string> readEmbeddedManifest(const std::string& location) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(location, error)) {
    return std::nullopt;
  }
  const auto size = std::filesystem::file_size(location, error);
  const auto tail = kLengthDigits + kEnd.size();
  if (error || size < tail + kBegin.size()) {
    return std::nullopt;
  }
  std::ifstream in(location, std::ios::binary);
  const auto trailer = readAt(in, size - tail, tail);
  if (!trailer || trailer->compare(kLengthDigits, kEnd.size(), kEnd) != 0) {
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
  if (parsed.ec != std::errc() || length > size - tail - kBegin.size()) {
    return std::nullopt;
  }
  const auto start = size - tail - length - kBegin.size();
  auto block = readAt(in, start, kBegin.size() + length);
  if (!block || block->compare(0, kBegin.size(), kBegin) != 0) {
    return std::nullopt;
  }
  return block->substr(kBegin.size());
}

} // namespace cppmicroservices::detail
