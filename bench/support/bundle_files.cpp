#include "support/bundle_files.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace relay::bench {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLengthDigits = 20;

std::string blockBegin(const std::string& kind) {
  return "\nRELAY-BUNDLE-" + kind + "-BEGIN\n";
}

std::string blockEnd(const std::string& kind) {
  return "RELAY-BUNDLE-" + kind + "-END\n";
}

constexpr std::uint32_t kZipEndSignature = 0x06054b50;
constexpr std::size_t kZipEndSize = 22;

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

/// Where the trailer block of `kind` that ends at byte `end` of `file` begins, or
/// std::string::npos when no such block ends there.
std::size_t blockStart(const std::string& file, std::size_t end, const std::string& kind) {
  const std::string begin = blockBegin(kind);
  const std::string close = blockEnd(kind);
  const std::size_t tail = kLengthDigits + close.size();
  if (end < tail + begin.size() || file.compare(end - close.size(), close.size(), close) != 0) {
    return std::string::npos;
  }
  const auto length = std::stoull(file.substr(end - tail, kLengthDigits));
  if (length > end - tail - begin.size()) {
    return std::string::npos;
  }
  const std::size_t start = end - tail - static_cast<std::size_t>(length) - begin.size();
  return file.compare(start, begin.size(), begin) == 0 ? start : std::string::npos;
}

/// The library without its trailer (the manifest and the build's name before it), or
/// std::string::npos when it has none.
std::size_t trailerStart(const std::string& file) {
  const std::size_t manifest = blockStart(file, file.size(), "MANIFEST");
  if (manifest == std::string::npos) {
    return manifest;
  }
  const std::size_t name = blockStart(file, manifest, "NAME");
  return name == std::string::npos ? manifest : name;
}

/// Where the appended zip archive begins (its offsets count from there), or std::string::npos.
std::size_t archiveStart(const std::string& file) {
  if (file.size() < kZipEndSize) {
    return std::string::npos;
  }
  // The end record sits at the very end unless the archive has a comment (at most 64 KiB).
  const std::size_t last = file.size() - kZipEndSize;
  const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  for (std::size_t end = last + 1; end-- > first;) {
    if (read32(file, end) != kZipEndSignature) {
      continue;
    }
    const std::uint64_t directorySize = read32(file, end + 12);
    const std::uint64_t directoryOffset = read32(file, end + 16);
    if (directorySize + directoryOffset > end) {
      return std::string::npos;
    }
    return end - static_cast<std::size_t>(directorySize + directoryOffset);
  }
  return std::string::npos;
}

std::uint32_t crc32(const std::string& bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < entries.size(); ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      }
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFFU] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFU;
}

void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFFU));
  out.push_back(static_cast<char>((value >> 8) & 0xFFU));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFFU);
  put16(out, value >> 16);
}

/// A zip archive of stored entries: the directory "<name>/" and "<name>/manifest.json", as the
/// installed framework's resource compiler lays a bundle out.
std::string zipArchive(const std::string& name, const std::string& manifest) {
  struct Entry {
    std::string path;
    std::string data;
    std::uint32_t offset = 0;
  };
  std::vector<Entry> entries{{name + "/", std::string()}, {name + "/manifest.json", manifest}};
  constexpr std::uint32_t version = 20;
  constexpr std::uint32_t dosDate = (1 << 5) | 1; // 1980-01-01
  std::string out;
  for (auto& entry : entries) {
    entry.offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, version);
    put16(out, 0); // flags
    put16(out, 0); // stored
    put16(out, 0); // time
    put16(out, dosDate);
    put32(out, crc32(entry.data));
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    put16(out, static_cast<std::uint32_t>(entry.path.size()));
    put16(out, 0); // extra
    out += entry.path;
    out += entry.data;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  for (const auto& entry : entries) {
    const bool isDirectory = entry.path.back() == '/';
    put32(out, 0x02014b50);
    put16(out, version);
    put16(out, version);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, dosDate);
    put32(out, crc32(entry.data));
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    put32(out, static_cast<std::uint32_t>(entry.data.size()));
    put16(out, static_cast<std::uint32_t>(entry.path.size()));
    put16(out, 0); // extra
    put16(out, 0); // comment
    put16(out, 0); // disk
    put16(out, 0); // internal attributes
    put32(out, isDirectory ? 0x10U : 0U);
    put32(out, entry.offset);
    out += entry.path;
  }
  const auto directorySize = static_cast<std::uint32_t>(out.size()) - directoryOffset;
  put32(out, kZipEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, directorySize);
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

std::string trailerBlock(const std::string& kind, const std::string& content) {
  std::string digits = std::to_string(content.size());
  digits.insert(0, kLengthDigits - digits.size(), '0');
  return blockBegin(kind) + content + digits + blockEnd(kind);
}

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
    }
    quoted.push_back(c);
  }
  return quoted + "\"";
}

} // namespace

BundleFiles::BundleFiles() {
  const std::string file = readFile(RELAY_BENCH_TEMPLATE);
  if (const auto start = trailerStart(file); start != std::string::npos) {
    m_library = file.substr(0, start);
  } else if (const auto archive = archiveStart(file); archive != std::string::npos) {
    m_library = file.substr(0, archive);
    m_zip = true;
  } else {
    // The manifest lies in a section: an appended trailer takes precedence over it, and the
    // installed framework's section is renamed at build time.
    m_library = file;
    m_zip = RELAY_BENCH_REAL_FRAMEWORK != 0;
  }

  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = fs::temp_directory_path() /
                           ("relay-bench-" + std::to_string(random()) + "-" + std::to_string(counter++));
    if (fs::create_directory(candidate)) {
      m_root = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a directory for the benchmark bundles");
}

BundleFiles::~BundleFiles() {
  std::error_code ignored;
  fs::remove_all(m_root, ignored);
}

fs::path BundleFiles::directory(const std::string& name) const {
  const auto path = m_root / name;
  fs::create_directories(path);
  return fs::canonical(path);
}

std::string BundleFiles::fileName(const std::string& symbolicName) {
  return "lib" + symbolicName + ".so";
}

std::string BundleFiles::write(const fs::path& directory, const std::string& symbolicName,
                               const std::string& manifest) const {
  const auto file = directory / fileName(symbolicName);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << m_library;
  if (m_zip) {
    out << zipArchive(symbolicName, manifest);
  } else {
    // The in-tree framework names a bundle by the name it was built with, as the installed one
    // names it by its archive's directory, so each copy carries its own.
    out << trailerBlock("NAME", symbolicName) << trailerBlock("MANIFEST", manifest);
  }
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
  return fs::canonical(file).string();
}

std::string benchManifest(const std::string& symbolicName, const std::string& componentName,
                          const std::string& relayFiltersJson) {
  std::string manifest = "{\"bundle.symbolic_name\": " + jsonString(symbolicName) +
                         ", \"ax\": {\"component\": {\"name\": " + jsonString(componentName) + "}";
  if (!relayFiltersJson.empty()) {
    manifest += ", \"relayFilters\": " + relayFiltersJson;
  }
  return manifest + "}}";
}

} // namespace relay::bench
