#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <ostream>
#include <string>

namespace example_host {

/// Installs every bundle of `directory` and writes, per bundle, whether the filtered start would
/// start it and the filter evaluation's own reasoning. Starts nothing.
void dryRun(const std::string& directory, const relay::us_container::FilterTable& table, std::ostream& out);

} // namespace example_host
