#include "core/affected_services.h"

#include "core/registered_services.h"

#include <cstddef>
#include <functional>
#include <set>
#include <utility>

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

// Each entry's reference is hashed once, and a reference is compared with == (which costs the
// installed framework two locks) only with the entries that share its hash; otherwise this is
// a walk over the entries for each reference in turn, taking what it holds.
TakenEntries takeHeld(std::unordered_multimap<std::string, LoadedService>& held,
                      const ServiceLists& references) {
  const std::hash<cppmicroservices::ServiceReferenceBase> hash;
  std::vector<std::pair<std::size_t, std::unordered_multimap<std::string, LoadedService>::iterator>> entries;
  entries.reserve(held.size());
  for (auto entry = held.begin(); entry != held.end(); ++entry) {
    entries.emplace_back(hash(entry->second.reference), entry);
  }
  TakenEntries taken;
  for (const auto& list : references) {
    for (const auto& reference : list) {
      if (entries.empty()) {
        return taken;
      }
      const std::size_t hashed = hash(reference);
      auto kept = entries.begin();
      for (const auto& entry : entries) {
        if (entry.first == hashed && entry.second->second.reference == reference) {
          taken.push_back(held.extract(entry.second));
        } else {
          *kept++ = entry;
        }
      }
      entries.erase(kept, entries.end());
    }
  }
  return taken;
}

} // namespace relay::us_container::detail
