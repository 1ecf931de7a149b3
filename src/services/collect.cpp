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

namespace detail {

const cppmicroservices::Any* startupLoadFilters(const cppmicroservices::Any& ax,
                                                const cppmicroservices::Any& absent) {
  if (ax.Type() != typeid(cppmicroservices::AnyMap)) {
    return nullptr;
  }
  const auto& properties = cppmicroservices::ref_any_cast<cppmicroservices::AnyMap>(ax);
  // The key has no dots, so a plain look-up finds what AtCompoundKey would, without copying the
  // list. A constant, so that each look-up does not make the key's text anew.
  static const std::string key = "relayStartupLoadFilters";
  const cppmicroservices::Any* found = findMember(properties, key);
  return found != nullptr ? found : &absent;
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

// Made in one allocation: the concatenation would make a second one for the closing parenthesis
// once the text outgrows the string's own buffer.
std::string idFilter(const std::string& id) {
  static constexpr std::string_view prefix = "(service.id=";
  std::string filter;
  filter.reserve(prefix.size() + id.size() + 1);
  filter.append(prefix).append(id).push_back(')');
  return filter;
}

} // namespace detail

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
