#include "services/follow_key.h"

#include <relay/us_container/manifest.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/LDAPFilter.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace relay::us_container::detail {

std::string followKey(const cppmicroservices::ServiceReferenceU& reference) {
  std::string component;
  if (const auto bundle = reference.GetBundle()) {
    component = manifest::componentName(bundle.GetHeaders()).value_or(bundle.GetSymbolicName());
  }
  const auto dsName = reference.GetProperty("component.name");
  return component + '\n' + reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS).ToString() +
         '\n' + (dsName.Empty() ? std::string() : dsName.ToString());
}

bool nameMatches(const std::string& name, const cppmicroservices::ServiceReferenceU& reference) {
  if (name.empty()) {
    return true;
  }
  if (name.front() == '(') {
    try {
      return cppmicroservices::LDAPFilter(name).Match(reference);
    } catch (const std::invalid_argument&) {
      return false; // never remembered: loadService refuses it before
    }
  }
  const auto classes = reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS);
  const auto* names = cppmicroservices::any_cast<std::vector<std::string>>(&classes);
  return names != nullptr && std::find(names->begin(), names->end(), name) != names->end();
}

} // namespace relay::us_container::detail
