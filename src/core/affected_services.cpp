#include "core/affected_services.h"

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
    for (const auto& reference : current.GetRegisteredServices()) {
      affected.push_back(reference);
      for (const auto& user : reference.GetUsingBundles()) {
        if (visited.count(user) == 0) {
          toVisit.insert(user);
        }
      }
    }
  }
  return affected;
}

// The entries of one reference are taken out of the map before they die: giving a service back
// runs bundle code, which may call back into the container on this thread and change the map
// under a running walk.
void dropHeld(std::unordered_multimap<std::string, LoadedService>& held,
              const std::vector<cppmicroservices::ServiceReferenceU>& references) {
  for (const auto& reference : references) {
    std::vector<LoadedService> dropped;
    for (auto entry = held.begin(); entry != held.end();) {
      if (entry->second.reference == reference) {
        dropped.push_back(std::move(entry->second));
        entry = held.erase(entry);
      } else {
        ++entry;
      }
    }
  }
}

} // namespace relay::us_container::detail
