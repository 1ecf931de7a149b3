#include <relay/us_container/MicroServicesContainer.h>

#include "core/log.h"
#include "services/startup_filters.h"

#include <bedrock/log.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Constants.h>

#include <string>
#include <typeinfo>
#include <unordered_set>

namespace relay::us_container {

namespace detail {

const cppmicroservices::Any* startupLoadFilters(const cppmicroservices::Any& ax,
                                                const cppmicroservices::Any& absent) {
  if (ax.Type() != typeid(cppmicroservices::AnyMap)) {
    return nullptr;
  }
  const auto& properties = cppmicroservices::ref_any_cast<cppmicroservices::AnyMap>(ax);
  // The key has no dots, so a plain look-up finds what AtCompoundKey would, without copying the list.
  const auto found = properties.find("relayStartupLoadFilters");
  return found != properties.end() ? &found->second : &absent;
}

// A service without an "ax" map carries no startup-load filters and always passes.
bool passesStartupLoadFilters(const cppmicroservices::ServiceReferenceU& reference,
                              const FilterTable& filterTable, const std::string& id) {
  const cppmicroservices::Any ax = reference.GetProperty("ax");
  const cppmicroservices::Any absent;
  const cppmicroservices::Any* filters = startupLoadFilters(ax, absent);
  return filters == nullptr || checkFilter(*filters, filterTable, id);
}

// The text Any::ToString gives for a service id. Ids are longs, whose decimal text to_string
// writes without the stream that ToString sets up for each call.
std::string idText(const cppmicroservices::Any& id) {
  if (id.Type() == typeid(long)) {
    return std::to_string(cppmicroservices::ref_any_cast<long>(id));
  }
  return id.ToString();
}

} // namespace detail

// The caller holds `mutex`.
std::vector<std::pair<std::string, cppmicroservices::ServiceReferenceU>>
MicroServicesContainer::collectServiceFilters(const FilterTable* filterTable) {
  std::vector<std::pair<std::string, cppmicroservices::ServiceReferenceU>> filters;
  if (!context) {
    return filters;
  }
  // A bundle's own list of its services passes by the framework's find hooks; one query through
  // the context, hooks applied, says which of them the context may see.
  const auto found = context.GetServiceReferences(std::string(), std::string());
  const std::unordered_set<cppmicroservices::ServiceReferenceBase> visible(found.begin(), found.end());
  for (const auto& [name, location] : manuallyLoadedBundles) {
    for (const auto& bundle : context.GetBundles(location)) {
      for (const auto& reference : bundle.GetRegisteredServices()) {
        if (visible.count(reference) == 0) {
          continue;
        }
        const std::string id = detail::idText(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID));
        if (filterTable != nullptr && !detail::passesStartupLoadFilters(reference, *filterTable, id)) {
          detail::log(bedrock::log::severity::trace, "Skipping service: ", id);
          continue;
        }
        filters.emplace_back("(service.id=" + id + ")", reference);
      }
    }
  }
  return filters;
}

} // namespace relay::us_container
