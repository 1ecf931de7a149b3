#pragma once

#include "support/bundle_files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace relay::bench {

/// A directory of generated bundles and their locations, in file name order.
struct BundleSet {
  std::filesystem::path directory;
  std::vector<std::string> locations;
};

/// startAllBundles and the filtered startBundles over 10, 100 and 1000 bundles; restartBundle
/// over a dependency chain of 1, 2, 10 and 100 bundles. `quick` keeps 10 and 1000 bundles and
/// chains of 2 and 100.
void registerBundleBenchmarks(const BundleFiles& files, bool quick);

} // namespace relay::bench
