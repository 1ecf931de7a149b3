#include "watch/watch_fixture.h"

#include <bedrock/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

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
  // Installs the bundle and updates it once, with the watcher warning against `limit`.
  void installAndUpdate(std::size_t limit) {
    auto options = fastOptions();
    options.mappingLimit = limit;
    startWatcher(std::move(options));
    renameIn("wd_versioned_v1", versioned);
    ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
    renameIn("wd_versioned_v2", versioned);
    ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned));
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
}

TEST_F(UpdateCostTest, FarFromTheMappingLimitTheWatcherSaysNothing) {
  installAndUpdate(mappingsNow() * 100);
  EXPECT_THAT(log.matching("Watcher: the process has "), IsEmpty());
}

} // namespace
} // namespace relay::test
