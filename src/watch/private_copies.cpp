#include "watch/private_copies.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace relay::us_container::detail {

namespace fs = std::filesystem;

namespace {

// A directory of a name no other watcher, in this process or another, has.
fs::path makeUniqueDirectory(const fs::path& parent) {
  std::string pattern = (parent / "XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw fs::filesystem_error("cannot make a private directory for bundle copies", parent,
                               std::error_code(errno, std::generic_category()));
  }
  return fs::path(buffer.data());
}

} // namespace

PrivateCopies::PrivateCopies(const fs::path& bundleDirectory) : m_parent(bundleDirectory / ".relay-watch") {
  fs::create_directories(m_parent);
  m_directory = makeUniqueDirectory(m_parent);
}

PrivateCopies::~PrivateCopies() {
  std::error_code ignored;
  fs::remove_all(m_directory, ignored);
  // Left when another watcher still has its directory there.
  fs::remove(m_parent, ignored);
}

fs::path PrivateCopies::make(const fs::path& source, const std::string& fileName) {
  // Gone with a bundle directory removed and made again while the watcher was stopped.
  if (!fs::is_directory(m_directory)) {
    fs::create_directories(m_parent);
    m_directory = makeUniqueDirectory(m_parent);
  }
  const fs::path copy = m_directory / (std::to_string(++m_made) + "-" + fileName);
  try {
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  } catch (...) {
    discard(copy); // a copy cut short, by a full disk say, is not left behind
    throw;
  }
  return copy;
}

void PrivateCopies::discard(const fs::path& copy) noexcept {
  std::error_code ignored;
  fs::remove(copy, ignored);
}

} // namespace relay::us_container::detail
