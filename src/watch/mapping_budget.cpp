#include "watch/mapping_budget.h"

#include "core/log.h"

#include <bedrock/log.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace relay::us_container::detail {

namespace {

constexpr std::array<int, 5> warningLevels{80, 85, 90, 95, 99};
constexpr std::chrono::seconds readInterval{1};
// Longer than a change takes to settle and deploy, so that the read made while it settled serves.
constexpr std::chrono::seconds installReadInterval{2};

std::size_t perInstall(std::size_t count, std::size_t base, std::size_t installs) {
  // Rounded up, so that the figure never promises more updates than fit.
  return count <= base || installs == 0 ? 0 : (count - base + installs - 1) / installs;
}

std::optional<std::size_t> systemLimit() {
  std::ifstream in("/proc/sys/vm/max_map_count");
  std::size_t limit = 0;
  if (in >> limit && limit > 0) {
    return limit;
  }
  return std::nullopt;
}

} // namespace

std::optional<std::size_t> mappingCount() {
  std::ifstream maps("/proc/self/maps");
  if (!maps) {
    return std::nullopt;
  }
  std::size_t lines = 0;
  std::string line;
  while (std::getline(maps, line)) {
    ++lines;
  }
  return lines;
}

MappingBudget::MappingBudget(std::size_t limit)
    : m_limit(limit > 0 ? std::optional<std::size_t>(limit) : systemLimit()),
      m_base(mappingCount().value_or(0)) {}

void MappingBudget::refresh(Clock::time_point now) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_limit) {
    counted(now, readInterval);
  }
}

std::size_t MappingBudget::counted(Clock::time_point now, Clock::duration oldest) {
  if (!m_readAt || now - *m_readAt >= oldest) {
    if (const auto count = mappingCount()) {
      m_readAt = now;
      m_read = *count;
      m_installsAtRead = m_installs;
    }
  }
  return m_read + (m_installs - m_installsAtRead) * perInstall(m_read, m_base, m_installsAtRead);
}

void MappingBudget::noteInstall(Clock::time_point now) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  ++m_installs;
  if (!m_limit) {
    return;
  }
  const std::optional<std::size_t> count = counted(now, installReadInterval);
  if (!m_readAt) {
    return;
  }
  const std::size_t limit = *m_limit;
  int level = 0;
  for (const int candidate : warningLevels) {
    if (*count * 100 >= limit * static_cast<std::size_t>(candidate)) {
      level = candidate;
    }
  }
  if (level <= m_warnedLevel) {
    return;
  }
  m_warnedLevel = level;
  const std::size_t left = *count < limit ? limit - *count : 0;
  if (*count <= m_base) {
    log(bedrock::log::severity::warning, "Watcher: the process has ", *count, " of its ", limit,
        " mappings (vm.max_map_count); updates so far added none");
    return;
  }
  const std::size_t each = perInstall(*count, m_base, m_installs);
  log(bedrock::log::severity::warning, "Watcher: the process has ", *count, " of its ", limit,
      " mappings (vm.max_map_count); at ", each, " per update about ", left / each,
      " more updates fit; restart the host before then");
}

} // namespace relay::us_container::detail
