#include "watch/file_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace relay::us_container::detail {

namespace fs = std::filesystem;

std::optional<Fingerprint> fingerprintOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  Fingerprint fingerprint;
  fingerprint.device = static_cast<std::uint64_t>(status.st_dev);
  fingerprint.inode = static_cast<std::uint64_t>(status.st_ino);
  fingerprint.size = static_cast<std::uint64_t>(status.st_size);
  fingerprint.modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return fingerprint;
}

std::optional<DirectoryIdentity> directoryIdentityOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  return DirectoryIdentity{static_cast<std::uint64_t>(status.st_dev),
                           static_cast<std::uint64_t>(status.st_ino)};
}

bool isBundleFileName(const std::string& fileName) {
  const std::string suffix = RELAY_LIBRARY_SUFFIX;
  return fileName.size() > suffix.size() &&
         fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::map<std::string, Fingerprint> scanBundleFiles(const fs::path& directory) {
  std::map<std::string, Fingerprint> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!isBundleFileName(name)) {
      continue;
    }
    if (const auto fingerprint = fingerprintOf(entry.path())) {
      files.emplace(name, *fingerprint);
    }
  }
  return files;
}

bool sameContent(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const auto sizeA = fs::file_size(a, error);
  if (error || sizeA != fs::file_size(b, error) || error) {
    return false;
  }
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  std::array<char, 65536> bufferA{};
  std::array<char, 65536> bufferB{};
  while (first && second) {
    first.read(bufferA.data(), bufferA.size());
    second.read(bufferB.data(), bufferB.size());
    if (first.gcount() != second.gcount() ||
        !std::equal(bufferA.begin(), bufferA.begin() + first.gcount(), bufferB.begin())) {
      return false;
    }
  }
  return first.eof() && second.eof();
}

} // namespace relay::us_container::detail
