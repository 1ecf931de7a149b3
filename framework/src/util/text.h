#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace cppmicroservices::detail {

inline bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

/// The entry of `map` whose key equals `key`, exactly if present, else ignoring case.
template <class Map> auto findIgnoreCase(Map& map, const std::string& key) -> decltype(map.begin()) {
  const auto exact = map.find(key);
  if (exact != map.end()) {
    return exact;
  }
  return std::find_if(map.begin(), map.end(),
                      [&key](const auto& entry) { return equalsIgnoreCase(entry.first, key); });
}

} // namespace cppmicroservices::detail
