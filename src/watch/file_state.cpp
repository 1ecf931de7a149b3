#include "watch/file_state.h"

#include "watch/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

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

namespace {

/// A regular file opened for reading without waiting on a FIFO or device put in its place.
Descriptor openRegular(const fs::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return Descriptor();
  }
  return file;
}

/// Up to `size` bytes at the current offset, fewer only at the end; -1 on an error.
ssize_t readFull(int file, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::read(file, buffer + done, size - done);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return -1;
    }
    if (count == 0) {
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

} // namespace

bool sameContent(const fs::path& a, const fs::path& b) {
  const Descriptor first = openRegular(a);
  const Descriptor second = openRegular(b);
  if (first.get() < 0 || second.get() < 0) {
    return false;
  }
  std::array<char, 65536> bufferA{};
  std::array<char, 65536> bufferB{};
  for (;;) {
    const ssize_t countA = readFull(first.get(), bufferA.data(), bufferA.size());
    const ssize_t countB = readFull(second.get(), bufferB.data(), bufferB.size());
    if (countA < 0 || countA != countB ||
        !std::equal(bufferA.begin(), bufferA.begin() + countA, bufferB.begin())) {
      return false;
    }
    if (countA == 0) {
      return true;
    }
  }
}

} // namespace relay::us_container::detail
