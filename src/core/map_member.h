#pragma once

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <string>

namespace relay::us_container::detail {

/// The member `key` of `map`, or nullptr, as `map.find(key)` finds it. A member spelled exactly
/// as `key` is found by reading the names of a small map: the framework's look-up in a map that
/// ignores letter case folds and hashes the key first, which costs more. Any other spelling is
/// left to the map's own look-up.
inline const cppmicroservices::Any* findMember(const cppmicroservices::AnyMap& map, const std::string& key) {
  constexpr cppmicroservices::AnyMap::size_type kScanned = 8;
  if (map.size() <= kScanned) {
    for (const auto& member : map) {
      if (member.first == key) {
        return &member.second;
      }
    }
  }
  const auto found = map.find(key);
  return found != map.end() ? &found->second : nullptr;
}

} // namespace relay::us_container::detail
