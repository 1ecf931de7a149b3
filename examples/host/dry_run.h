#pragma once

#include "options.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <ostream>
#include <string>

namespace example_host {

/// Judges every bundle of `directory` against `table` as the filtered start would, with the
/// verdict of every filter element and attribute; starts the bundles that pass, in the host's own
/// framework, to judge their services' startup-load filters as the filtered load would. Holds no
/// service and records nothing.
void dryRun(cppmicroservices::BundleContext context, const std::string& directory,
            const relay::us_container::FilterTable& table, Format format, std::ostream& out);

} // namespace example_host
