#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace cppmicroservices::detail {

/// The form in which letters compare when case is ignored: property keys, manifest headers and
/// filter attributes all fold through this one function.
inline char foldCase(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldCase(x) == foldCase(y); });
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
