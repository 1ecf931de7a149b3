/*
 * Gives a test a temporary directory of its own and copies built bundles into it, so that the
 * build's own files stay untouched.
 */
#include "support/bundle_dir.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace relay::test {

std::filesystem::path builtBundle(const std::string& name) {
  return std::filesystem::path(RELAY_TEST_BUNDLE_DIR) /
         (std::string(RELAY_TEST_BUNDLE_PREFIX) + name + RELAY_TEST_BUNDLE_SUFFIX);
}

BundleDir::BundleDir() {
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The random number keeps processes apart, the counter the directories within one process.
    auto candidate = base / ("relay-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    // The result is false when the directory already exists, and the next name is tried. Other
    // errors throw.
    if (std::filesystem::create_directory(candidate)) {
      m_path = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary bundle directory");
}

BundleDir::~BundleDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string BundleDir::add(const std::string& name) {
  const auto source = builtBundle(name);
  const auto target = m_path / source.filename();
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  return std::filesystem::canonical(target).string();
}

std::string BundleDir::addFile(const std::string& fileName, const std::string& content) {
  const auto target = m_path / fileName;
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // canonical, which needs an existing path.
  std::ofstream(target, std::ios::binary) << content;
  return std::filesystem::canonical(target).string();
}

kit::filesystem::path BundleDir::hostPath() const {
  return kit::filesystem::path(m_path.string());
}

} // namespace relay::test
