#include "core/affected_services.h"

#include "core/registered_services.h"

#include <algorithm>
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

// Each entry's reference is hashed once and the entries are sorted by hash, keeping the map's
// order among equal hashes; a reference is then compared with == (which costs the installed
// framework two locks) only with the entries that share its hash, found by binary search.
TakenEntries takeHeld(std::unordered_multimap<std::string, LoadedService>& held,
                      const ServiceLists& references) {
  using Entry = std::pair<std::size_t, std::unordered_multimap<std::string, LoadedService>::iterator>;
  const std::hash<cppmicroservices::ServiceReferenceBase> hash;
  std::vector<Entry> entries;
  entries.reserve(held.size());
  for (auto entry = held.begin(); entry != held.end(); ++entry) {
    entries.emplace_back(hash(entry->second.reference), entry);
  }
  const auto byHash = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  std::stable_sort(entries.begin(), entries.end(), byHash);
  TakenEntries taken;
  for (const auto& list : references) {
    for (const auto& reference : list) {
      if (taken.size() == entries.size()) {
        return taken;
      }
      const Entry key{hash(reference), held.end()};
      const auto [first, last] = std::equal_range(entries.begin(), entries.end(), key, byHash);
      for (auto entry = first; entry != last; ++entry) {
        // An entry taken already is marked by the map's end, which extracting others leaves valid.
        if (entry->second != held.end() && entry->second->second.reference == reference) {
          taken.push_back(held.extract(entry->second));
          entry->second = held.end();
        }
      }
    }
  }
  return taken;
}

} // namespace relay::us_container::detail
