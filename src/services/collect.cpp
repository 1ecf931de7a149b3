#include <relay/us_container/MicroServicesContainer.h>

#include "core/log.h"
#include "core/map_member.h"
#include "core/registered_services.h"
#include "services/collect.h"
#include "services/startup_filters.h"

#include <bedrock/log.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceFindHook.h>

#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_set>

namespace relay::us_container {

namespace {

// Find hooks can hide services from the context's queries, while a bundle's own list of its
// services passes them by. Without a hook every service is visible, and the query of them all,
// which costs as much as the rest of the load, is saved.
bool findHooksRegistered(cppmicroservices::BundleContext& context) {
  return !context.GetServiceReferences<cppmicroservices::ServiceFindHook>().empty();
}

} // namespace

namespace detail {

CollectedServices collectServices(const cppmicroservices::BundleContext& given,
                                  const std::unordered_map<std::string, std::string>& bundles,
                                  const FilterTable* filterTable) {
  CollectedServices collected;
  if (!given) {
    return collected;
  }
  auto context = given;
  std::unordered_set<cppmicroservices::ServiceReferenceBase> visible;
  const bool hooked = findHooksRegistered(context);
  if (hooked) {
    const auto found = context.GetServiceReferences(std::string(), std::string());
    visible.insert(found.begin(), found.end());
  }
  for (const auto& [name, location] : bundles) {
    for (const auto& bundle : context.GetBundles(location)) {
      auto& references = collected.lists.emplace_back(registeredServices(bundle));
      for (const auto& reference : references) {
        // A bundle stopping meanwhile may hand out references to no registration at all.
        if (!reference || (hooked && visible.count(reference) == 0)) {
          continue;
        }
        const std::string id = idText(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID));
        if (filterTable != nullptr && !passesStartupLoadFilters(reference, *filterTable, id)) {
          log(bedrock::log::severity::trace, "Skipping service: ", id);
          continue;
        }
        collected.filters.emplace_back(idFilter(id), &reference);
      }
    }
  }
  return collected;
}

} // namespace detail

} // namespace relay::us_container
