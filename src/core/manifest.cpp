#include <relay/us_container/manifest.h>

#include "bundles/extenders.h"
#include "core/map_member.h"

#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace relay::us_container::manifest {

namespace {

// The text Any::ToString gives. A string is its own text, taken without the stream that ToString
// sets up for each call.
std::string textOf(const cppmicroservices::Any& value) {
  if (value.Type() == typeid(std::string)) {
    return cppmicroservices::ref_any_cast<std::string>(value);
  }
  return value.ToString();
}

} // namespace

std::optional<std::string> componentName(const cppmicroservices::AnyMap& headers) {
  try {
    const cppmicroservices::Any name = headers.AtCompoundKey(componentNameKey, cppmicroservices::Any());
    if (name.Empty()) {
      return std::nullopt;
    }
    return textOf(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string requireComponentName(const cppmicroservices::Bundle& bundle) {
  const auto& headers = bundle.GetHeaders();
  const cppmicroservices::Any* name = nullptr;
  try {
    name = &headers.AtCompoundKey(componentNameKey);
  } catch (const std::out_of_range&) {
    // The same kind as the look-up's own, which callers may catch, with a text that says what to mend.
    throw std::out_of_range("the manifest of " + bundle.GetLocation() + " has no \"" + componentNameKey +
                            "\", which the all and filtered starts record the bundle under");
  }
  return textOf(*name);
}

bool isExtender(const cppmicroservices::Bundle& bundle) {
  return detail::isExtender(bundle);
}

const cppmicroservices::Any& filters(const cppmicroservices::AnyMap& headers,
                                     const cppmicroservices::Any& absent) {
  const auto ax = headers.find("ax");
  if (ax == headers.end() || ax->second.Type() != typeid(cppmicroservices::AnyMap)) {
    return absent;
  }
  static const std::string key = "relayFilters";
  const cppmicroservices::Any* found =
      detail::findMember(cppmicroservices::ref_any_cast<cppmicroservices::AnyMap>(ax->second), key);
  return found != nullptr ? *found : absent;
}

} // namespace relay::us_container::manifest
