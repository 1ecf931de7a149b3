#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace relay::us_container::detail {

/// The names of the bundle registry, in its iteration order: whole-registry operations work on
/// this copy because stopping erases entries as it goes.
inline std::vector<std::string> bundleNames(const std::unordered_map<std::string, std::string>& bundles) {
  std::vector<std::string> names;
  names.reserve(bundles.size());
  for (const auto& entry : bundles) {
    names.push_back(entry.first);
  }
  return names;
}

} // namespace relay::us_container::detail
