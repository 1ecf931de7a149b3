#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace relay::us_container::detail {

/// The held entries of a container's map (or `const` map), found by their service reference.
/// Each entry's reference is hashed once and the entries are sorted by hash, keeping the map's
/// order among equal hashes; a reference is then compared with == (which costs the installed
/// framework two locks) only with the entries that share its hash, found by binary search.
template <class Held, class Iterator = decltype(std::declval<Held&>().begin())> class HeldByReference {
public:
  explicit HeldByReference(Held& held) {
    m_entries.reserve(held.size());
    for (auto entry = held.begin(); entry != held.end(); ++entry) {
      m_entries.push_back({m_hash(entry->second.reference), entry});
    }
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
  }

  std::size_t size() const noexcept { return m_entries.size(); }

  /// Calls `visit(iterator)` for each entry holding `reference`, in the map's order; `visit` may
  /// change the iterator it is given (to mark an entry as taken, say).
  template <class Visit> void forEach(const cppmicroservices::ServiceReferenceU& reference, Visit&& visit) {
    const std::size_t hash = m_hash(reference);
    auto entry = std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                                  [](const Entry& e, std::size_t wanted) { return e.hash < wanted; });
    for (; entry != m_entries.end() && entry->hash == hash; ++entry) {
      visit(entry->entry);
    }
  }

private:
  struct Entry {
    std::size_t hash;
    Iterator entry;
  };
  std::hash<cppmicroservices::ServiceReferenceBase> m_hash;
  std::vector<Entry> m_entries;
};

} // namespace relay::us_container::detail
