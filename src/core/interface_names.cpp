/*
 * Reads the interface names from a service's object class property, as a list without the factory
 * marker, as text for messages, or as a test for that marker. Every reader goes through one type
 * check, so a property of another type yields an empty list, its own text or false.
 */
#include "core/interface_names.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/Constants.h>

#include <algorithm>
#include <typeinfo>

namespace relay::us_container::detail {

namespace {

const std::vector<std::string>* objectClass(const cppmicroservices::Any& value) {
  // Checked first because the cast throws on another type. The result points into the value, which
  // must outlive it.
  if (value.Type() != typeid(std::vector<std::string>)) {
    return nullptr;
  }
  return &cppmicroservices::ref_any_cast<std::vector<std::string>>(value);
}

} // namespace

std::vector<std::string> interfaceNames(const cppmicroservices::ServiceReferenceU& reference) {
  // The temporary property value lives until the other overload has copied the names.
  return interfaceNames(reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS));
}

std::vector<std::string> interfaceNames(const cppmicroservices::Any& objectClassValue) {
  const auto* names = objectClass(objectClassValue);
  if (names == nullptr) {
    return {};
  }
  std::vector<std::string> interfaces;
  std::copy_if(names->begin(), names->end(), std::back_inserter(interfaces),
               [](const std::string& name) { return name != factoryMarker; });
  return interfaces;
}

std::string interfaceNamesText(const cppmicroservices::ServiceReferenceU& reference) {
  const cppmicroservices::Any value = reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS);
  if (objectClass(value) == nullptr) {
    return value.ToString();
  }
  std::string text = "[";
  for (const auto& name : interfaceNames(reference)) {
    // A size above 1 means a name already follows the bracket: two names give "[a,b]", the marker
    // alone "[]".
    text += (text.size() > 1 ? "," : "") + name;
  }
  return text + "]";
}

bool isFactory(const cppmicroservices::ServiceReferenceU& reference) {
  const cppmicroservices::Any value = reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS);
  const auto* names = objectClass(value);
  return names != nullptr && std::find(names->begin(), names->end(), factoryMarker) != names->end();
}

} // namespace relay::us_container::detail
