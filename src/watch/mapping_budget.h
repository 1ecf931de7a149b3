#pragma once

#include <cstddef>
#include <optional>

namespace relay::us_container::detail {

/// Each update keeps the old build's code mapped until the process ends, so a long-running host
/// that updates often runs out of mappings (vm.max_map_count). This watches the process's count:
/// past 80 % of the limit, and again past 85, 90, 95 and 99 %, it logs a warning naming how many
/// more updates fit at the rate seen so far.
class MappingBudget {
public:
  /// `limit` 0 takes the system's vm.max_map_count; the count now is the base of the rate.
  explicit MappingBudget(std::size_t limit);

  /// After each bundle installed, new or as an update.
  void noteInstall();

private:
  std::optional<std::size_t> m_limit;
  std::size_t m_base = 0;
  std::size_t m_installs = 0;
  int m_warnedLevel = 0;
};

/// The number of mappings of this process now (the lines of /proc/self/maps); none where unknown.
std::optional<std::size_t> mappingCount();

} // namespace relay::us_container::detail
