#include "watch/watch_fixture.h"

#include <bedrock/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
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

TEST_F(UpdateCostTest, FarFromTheMappingLimitTheWatcherSaysNothing) {
  installAndUpdate(mappingsNow() * 100);
  EXPECT_THAT(log.matching("Watcher: the process has "), IsEmpty());
}

} // namespace
} // namespace relay::test
