#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace relay::us_container::detail {

/// The services that the load-all and the filtered load hand over: each service id filter with
/// the reference it names. The references stay in the lists the framework returned: copying one
/// costs the installed framework an atomic load under a lock.
struct CollectedServices {
  std::vector<std::vector<cppmicroservices::ServiceReferenceU>> lists;
  std::vector<std::pair<std::string, const cppmicroservices::ServiceReferenceU*>> filters;
};

/// The services of the bundles at the locations of `bundles` that `context` can see, in the
/// registry's order, then each bundle's; with `filterTable`, only those whose startup-load
/// filters pass it, each other one logged as skipped.
CollectedServices collectServices(const cppmicroservices::BundleContext& context,
                                  const std::unordered_map<std::string, std::string>& bundles,
                                  const FilterTable* filterTable);

} // namespace relay::us_container::detail
