#include "core/affected_services.h"

#include "core/registered_services.h"

#include <set>
#include <utility>

namespace relay::us_container::detail {

std::vector<cppmicroservices::ServiceReferenceU> affectedServices(const cppmicroservices::Bundle& bundle) {
  std::set<cppmicroservices::Bundle> toVisit{bundle};
  std::set<cppmicroservices::Bundle> visited;
  std::vector<cppmicroservices::ServiceReferenceU> affected;
  while (!toVisit.empty()) {
    const cppmicroservices::Bundle current = *toVisit.begin();
    visited.insert(current);
    toVisit.erase(toVisit.begin());
    for (const auto& reference : registeredServices(current)) {
      affected.push_back(reference);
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

// Nothing dies here: giving a service back runs bundle code, which may call back into the
// container, on this thread or on another that waits for the container's lock.
std::vector<LoadedService> takeHeld(std::unordered_multimap<std::string, LoadedService>& held,
                                    const std::vector<cppmicroservices::ServiceReferenceU>& references) {
  std::vector<LoadedService> taken;
  for (const auto& reference : references) {
    for (auto entry = held.begin(); entry != held.end();) {
      if (entry->second.reference == reference) {
        taken.push_back(std::move(entry->second));
        entry = held.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  return taken;
}

} // namespace relay::us_container::detail
