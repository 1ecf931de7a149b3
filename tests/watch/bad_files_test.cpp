#include "watch/watch_fixture.h"

#include <bedrock/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct BadFile {
  const char* label;
  const char* bundle;
  const char* symbolicName;
  Kind kind;           // what the watcher reports for it
  const char* reason;  // a part of the reason it gives
  bool staysInstalled; // whether its bundle is left in the framework
};

const BadFile badFiles[] = {
    // Passed over with the reason the directory start gives, naming no private copy.
    {"NotABundle", "tb_not_a_bundle", "", Kind::skipped, "a shared library without a bundle manifest", false},
    // Passed over with a warning, as the directory start passes over a file the framework refuses.
    {"BrokenManifest", "fw_bad_json", "", Kind::skipped, "the framework refused it: ", false},
    {"NoComponentName", "bl_nameless", "bl_nameless", Kind::failed, "has no \"ax.component.name\"", false},
    {"StartThrows", "wd_start_throws", "wd_start_throws", Kind::failed, "start refused", false},
    {"FilteredOut", "wd_filtered", "wd_filtered", Kind::skipped, "filtered out", true},
};

// Names the case in test listings instead of its bytes.
void PrintTo(const BadFile& file, std::ostream* out) {
  *out << file.label;
}

// Each file is judged once arriving while the watcher runs, once lying there when it starts.
class BadFileTest : public WatchTest, public ::testing::WithParamInterface<std::tuple<BadFile, bool>> {
protected:
  const BadFile& bad() const { return std::get<0>(GetParam()); }
  bool presentAtStart() const { return std::get<1>(GetParam()); }

  void startJudging() {
    auto options = fastOptions();
    options.filterTable = us_container::FilterTable{{"os", {"linux", false}}};
    startWatcher(std::move(options));
  }
};

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest,
                         ::testing::Combine(::testing::ValuesIn(badFiles), ::testing::Bool()),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).label) +
                                  (std::get<1>(param.param) ? "PresentAtStart" : "Arriving");
                         });

TEST_P(BadFileTest, IsReportedWithItsReasonAndTriedAgainOnlyWhenItChanges) {
  const std::string file = fileOf(bad().bundle);
  if (presentAtStart()) {
    copyIn(bad().bundle, file);
    startJudging();
  } else {
    startJudging();
    copyIn(bad().bundle, file);
  }
  ASSERT_TRUE(recorder.waitFor(bad().kind, file));

  const auto events = recorder.events();
  const auto& reported = events.back();
  EXPECT_EQ(reported.kind, bad().kind);
  EXPECT_THAT(reported.reason, HasSubstr(bad().reason));
  EXPECT_FALSE(reported.reason.empty());
  EXPECT_EQ(installed(bad().symbolicName), bad().staysInstalled);
  EXPECT_THAT(dirContainer().listManuallyLoadedBundles(), IsEmpty());
  EXPECT_THAT(reported.reason, Not(HasSubstr(".relay-watch")));
  const std::string record =
      bad().kind == Kind::failed ? "Watcher failed on " + file + ": " + reported.reason : "Watcher skipped ";
  EXPECT_EQ(log.matching(record).size(), 1U);
  // A file passed over as no bundle, or refused by the framework, gets a warning too, as the
  // directory start gives one.
  if (bad().kind == Kind::skipped && reported.reason != "filtered out") {
    EXPECT_THAT(
        log.matching("Passing over " + (dir.path() / file).string() + ": " + reported.reason),
        ElementsAre(LogRecord{bedrock::log::severity::warning,
                              "Passing over " + (dir.path() / file).string() + ": " + reported.reason}));
  }

  // Looking at the directory again changes nothing while the file stays as it is.
  const auto before = recorder.kindsOf(file);
  watcher->stop();
  watcher->start();
  EXPECT_EQ(recorder.kindsOf(file), before);

  // A good bundle written over it is taken.
  copyIn("wd_dependent", file);
  ASSERT_TRUE(recorder.waitFor(bad().staysInstalled ? Kind::updated : Kind::started, file));
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles().size(), 1U);
  EXPECT_FALSE(installed(bad().symbolicName));
}

TEST_F(WatchTest, FilesNotNamedAsLibrariesArePassedOver) {
  dir.addFile("readme.txt", "not a bundle");
  startWatcher();
  dir.addFile("notes.txt", "nor this");
  copyIn("wd_dependent", fileOf("wd_dependent"));
  ASSERT_TRUE(recorder.waitFor(Kind::started, fileOf("wd_dependent")));

  EXPECT_THAT(recorder.kindsOf("readme.txt"), IsEmpty());
  EXPECT_THAT(recorder.kindsOf("notes.txt"), IsEmpty());
  EXPECT_THAT(log.matching(".txt"), IsEmpty());
}

} // namespace
} // namespace relay::test
