#include "core/affected_services.h"

#include "core/registered_services.h"

#include <set>

namespace relay::us_container::detail {

ServiceLists affectedServices(const cppmicroservices::Bundle& bundle) {
  std::set<cppmicroservices::Bundle> toVisit{bundle};
  std::set<cppmicroservices::Bundle> visited;
  ServiceLists affected;
  while (!toVisit.empty()) {
    const cppmicroservices::Bundle current = *toVisit.begin();
    visited.insert(current);
    toVisit.erase(toVisit.begin());
    for (const auto& reference : affected.emplace_back(registeredServices(current))) {
      // A service gone meanwhile has no users, and a reference to no registration faults when asked.
      if (!reference) {
        continue;
      }
      for (const auto& user : reference.GetUsingBundles()) {
        if (visited.count(user) == 0) {
          toVisit.insert(user);
        }
      }
    }
  }
  return affected;
}

} // namespace relay::us_container::detail
