#include "watch/watch_fixture.h"

#include <relay/us_container/output_text.h>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace relay::test {
namespace {

using ::testing::HasSubstr;

// A file name may hold any byte but "/" and NUL: line breaks, terminal commands, bytes that are not
// UTF-8. The events of such a file must stay one line for a person and valid JSON for a script.
TEST_F(WatchTest, EventsOfFilesWithHostileNamesStayOneLineAndValidJson) {
  struct Case {
    std::string file;
    std::string shown;    // in the line for a person
    std::string replaced; // in the JSON's "file"
    std::string bytes;    // the JSON's "fileBytes"; empty for none
  };
  const std::vector<Case> cases{
      {"lib\nstarted forged.so\x1b[2J.so", "lib\\nstarted forged.so\\x1b[2J.so",
       "lib\nstarted forged.so\x1b[2J.so", ""},
      // The in-tree framework refuses the path, the installed one takes it: either way it has events.
      {"lib\xff\xc2\x9b.so", "lib\\xff\\xc2\\x9b.so", "lib\xef\xbf\xbd\xc2\x9b.so", "lib%ff%c2%9b.so"},
  };
  startWatcher();
  for (const auto& testCase : cases) {
    copyIn("wd_versioned_v1", testCase.file);
    ASSERT_TRUE(recorder.waitForAnyOf(testCase.file)) << testCase.shown;
  }

  for (const auto& event : recorder.events()) {
    const auto testCase =
        std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.file == event.file; });
    ASSERT_NE(testCase, cases.end());
    const std::string line = us_container::toText(event);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    })) << line;
    EXPECT_THAT(line, HasSubstr(testCase->shown));

    const auto json = nlohmann::json::parse(us_container::toJson(event));
    EXPECT_EQ(json.at("file"), testCase->replaced);
    if (testCase->bytes.empty()) {
      EXPECT_FALSE(json.contains("fileBytes"));
    } else {
      EXPECT_EQ(json.at("fileBytes"), testCase->bytes);
    }
  }
}

} // namespace
} // namespace relay::test
