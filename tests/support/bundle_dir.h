#pragma once

#include <kit/filesystem.h>

#include <filesystem>
#include <string>

namespace relay::test {

/// The built file of the test bundle `name` (e.g. "rp_greeter").
std::filesystem::path builtBundle(const std::string& name);

/// A fresh directory, removed with everything in it at the end; test bundles are copied in.
class BundleDir {
public:
  BundleDir();
  ~BundleDir();
  BundleDir(const BundleDir&) = delete;
  BundleDir& operator=(const BundleDir&) = delete;

  /// Copies the built bundle `name` in and returns the copy's canonical path.
  std::string add(const std::string& name);
  /// Writes a file of the given content and returns its canonical path.
  std::string addFile(const std::string& fileName, const std::string& content);

  const std::filesystem::path& path() const noexcept { return m_path; }
  /// The directory as the host path type the container takes.
  kit::filesystem::path hostPath() const;

private:
  std::filesystem::path m_path;
};

} // namespace relay::test
