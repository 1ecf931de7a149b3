#pragma once

#include <filesystem>
#include <string>

namespace relay::bench {

/// Bundle files written at run time: copies of the template bundle library, each carrying a
/// manifest of its own, in the form the framework in use reads (a trailer for the in-tree
/// framework, an appended zip archive for the installed one).
class BundleFiles {
public:
  /// A fresh directory below the system's temporary directory, removed with its files at the end.
  BundleFiles();
  ~BundleFiles();
  BundleFiles(const BundleFiles&) = delete;
  BundleFiles& operator=(const BundleFiles&) = delete;

  /// Makes the subdirectory `name` and returns its canonical path.
  std::filesystem::path directory(const std::string& name) const;

  /// Writes `directory`/lib<symbolicName>.so with `manifest` (JSON text whose
  /// "bundle.symbolic_name" is `symbolicName`) and returns its canonical path, the location the
  /// host's installer gives the framework.
  std::string write(const std::filesystem::path& directory, const std::string& symbolicName,
                    const std::string& manifest) const;

  /// The file name that write() gives the bundle `symbolicName`.
  static std::string fileName(const std::string& symbolicName);

private:
  std::filesystem::path m_root;
  std::string m_library;
  bool m_zip = false;
};

/// The manifest of a benchmark bundle: its symbolic name, its component name and, when given,
/// its "ax.relayFilters" list as JSON text.
std::string benchManifest(const std::string& symbolicName, const std::string& componentName,
                          const std::string& relayFiltersJson = std::string());

} // namespace relay::bench
