#pragma once

#include "support/bundle_files.h"

namespace relay::bench {

/// getMicroServicesString over 100 bundles with 1000 services, all held.
void registerReportBenchmarks(const BundleFiles& files);

} // namespace relay::bench
