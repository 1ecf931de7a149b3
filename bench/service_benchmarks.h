#pragma once

#include "support/bundle_files.h"

#include <string>

namespace relay::bench {

/// A directory holding the one bundle in whose name the benchmark services are registered.
struct Provider {
  std::string directory;
  std::string location;
};
Provider makeProvider(const BundleFiles& files);

/// loadAllServices, the filtered loadServices, the load-all as it was before it handed over the
/// references it collects (a query per service id filter), unloadAllServices and stopBundle of the
/// provider, over 100, 1000 and 10000 services; `quick` leaves out 100, and 10000 for the query
/// per id.
void registerServiceBenchmarks(const BundleFiles& files, bool quick);

} // namespace relay::bench
