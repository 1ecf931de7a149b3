#include "watch/watch_fixture.h"

#include "watch/mapping_budget.h"

#include <bedrock/log.h>

#include <sys/mman.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using ::testing::IsEmpty;

const std::string versioned = "libwd_versioned.so";

std::size_t mappingsNow() {
  std::ifstream maps("/proc/self/maps");
  std::size_t lines = 0;
  for (std::string line; std::getline(maps, line);) {
    ++lines;
  }
  return lines;
}

/// At least `count` more mappings while it lives: pages of alternating access in one reservation,
/// which the kernel cannot merge.
class ExtraMappings {
public:
  explicit ExtraMappings(std::size_t count)
      : m_page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))), m_size(2 * count * m_page),
        m_base(::mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    if (m_base == MAP_FAILED) {
      throw std::runtime_error("cannot reserve pages");
    }
    for (std::size_t page = 1; page < 2 * count; page += 2) {
      if (::mprotect(static_cast<char*>(m_base) + page * m_page, m_page, PROT_READ) != 0) {
        throw std::runtime_error("cannot change a page's access");
      }
    }
  }
  ~ExtraMappings() { ::munmap(m_base, m_size); }
  ExtraMappings(const ExtraMappings&) = delete;
  ExtraMappings& operator=(const ExtraMappings&) = delete;

private:
  std::size_t m_page;
  std::size_t m_size;
  void* m_base;
};

class UpdateCostTest : public WatchTest {
protected:
  // Installs the bundle and updates it `updates` times, with the watcher warning against `limit`.
  void installAndUpdate(std::size_t limit, std::size_t updates = 1) {
    auto options = fastOptions();
    options.mappingLimit = limit;
    startWatcher(std::move(options));
    renameIn("wd_versioned_v1", versioned);
    ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
    for (std::size_t update = 1; update <= updates; ++update) {
      renameIn(update % 2 == 1 ? "wd_versioned_v2" : "wd_versioned_v1", versioned);
      ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned, update));
    }
  }

  // The share of `limit` each warning is for, as the level it passed (80, 85, 90, 95 or 99 %).
  std::vector<std::size_t> warnedLevels(std::size_t limit) {
    const std::regex count("Watcher: the process has ([0-9]+) of its " + std::to_string(limit) +
                           " mappings.*");
    std::vector<std::size_t> levels;
    for (const auto& warning : log.matching("Watcher: the process has ")) {
      std::smatch parts;
      EXPECT_TRUE(std::regex_match(warning.message, parts, count)) << warning.message;
      if (parts.empty()) {
        continue;
      }
      const std::size_t share = std::stoul(parts[1]) * 100 / limit;
      std::size_t level = 0;
      for (const std::size_t candidate : {80U, 85U, 90U, 95U, 99U}) {
        level = share >= candidate ? candidate : level;
      }
      levels.push_back(level);
    }
    return levels;
  }
};

TEST_F(UpdateCostTest, NearTheMappingLimitTheWatcherWarnsHowManyUpdatesAreLeft) {
  // Close enough that the first install, which maps the bundle and the watcher's thread, passes
  // 80 % of it.
  const std::size_t now = mappingsNow();
  const std::size_t limit = now + now / 8 + 8;
  installAndUpdate(limit);

  const auto warnings = log.matching("Watcher: the process has ");
  ASSERT_FALSE(warnings.empty());
  const std::regex form("Watcher: the process has ([0-9]+) of its " + std::to_string(limit) +
                        " mappings \\(vm.max_map_count\\); at ([0-9]+) per update about ([0-9]+) more "
                        "updates fit; restart the host before then");
  std::smatch parts;
  const std::string last = warnings.back().message;
  ASSERT_TRUE(std::regex_match(last, parts, form)) << last;
  EXPECT_GT(std::stoul(parts[2]), 0U);
  EXPECT_EQ(warnings.front().severity, bedrock::log::severity::warning);
  // Each warning is for a higher share of the limit than the one before.
  EXPECT_LE(warnings.size(), 5U);
  const auto levels = warnedLevels(limit);
  ASSERT_EQ(levels.size(), warnings.size());
  for (std::size_t index = 0; index < levels.size(); ++index) {
    EXPECT_GE(levels[index], 80U) << "warning " << index;
    if (index > 0) {
      EXPECT_GT(levels[index], levels[index - 1]) << "warning " << index << " repeats a level";
    }
  }
}

// Twice past the limit from the first install on, every install is at the highest level: one
// warning.
TEST_F(UpdateCostTest, AWarningIsNeverRepeatedAtTheSameLevel) {
  const std::size_t limit = mappingsNow() / 2;
  installAndUpdate(limit, 3);
  EXPECT_EQ(warnedLevels(limit), std::vector<std::size_t>{99U});
}

// The count read while a change settles serves the install after it, which then reads nothing
// itself; an install with no read in the two seconds before it reads the count. At most one read
// a second: a second refresh within it reads nothing.
TEST_F(UpdateCostTest, AnInstallCountsFromTheReadMadeWhileItsChangeSettled) {
  using namespace std::chrono_literals;
  const std::size_t extra = 400;
  // 80 % of the limit lies between the count now and the count with the extra mappings.
  const std::size_t limit = (mappingsNow() + extra / 2) * 100 / 80;
  us_container::detail::MappingBudget budget(limit);
  const auto settling = std::chrono::steady_clock::now();
  budget.refresh(settling);
  const ExtraMappings more(extra);
  budget.refresh(settling + 900ms);
  budget.noteInstall(settling + 1900ms);
  EXPECT_THAT(log.matching("Watcher: the process has "), IsEmpty()) << "the count was read again";

  budget.noteInstall(settling + 2100ms);
  EXPECT_EQ(log.matching("Watcher: the process has ").size(), 1U);
}

TEST_F(UpdateCostTest, FarFromTheMappingLimitTheWatcherSaysNothing) {
  installAndUpdate(mappingsNow() * 100);
  EXPECT_THAT(log.matching("Watcher: the process has "), IsEmpty());
}

} // namespace
} // namespace relay::test
