#include "services/startup_filters.h"

#include "core/map_member.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/AnyMap.h>

#include <string>
#include <string_view>
#include <typeinfo>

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

} // namespace relay::us_container
