#include "watch/watch_fixture.h"

#include <test_interfaces/wd_services.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace relay::test {
namespace {

namespace fs = std::filesystem;

using ::testing::IsEmpty;

const std::string versioned = "libwd_versioned.so";

// A bundle file that is a link to a file outside the directory: the watcher follows the target.
// Every case runs once following file events and once polling.
class LinkedBundlesTest : public WatchTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    WatchTest::SetUp();
    auto options = fastOptions();
    options.polling = GetParam();
    startWatcher(std::move(options));
  }

  fs::path outside(const std::string& name) const { return elsewhere.path() / name; }

  // Puts the build `bundle` at `target` by a rename over it, or by rewriting the file in place.
  void replaceTarget(const std::string& bundle, const fs::path& target, bool inPlace) {
    if (inPlace) {
      fs::copy_file(builtBundle(bundle), target, fs::copy_options::overwrite_existing);
    } else {
      const fs::path fresh = target.string() + ".new";
      fs::copy_file(builtBundle(bundle), fresh, fs::copy_options::overwrite_existing);
      fs::rename(fresh, target);
    }
  }

  // Points the directory's link at `target`, replacing any link there in one rename.
  void linkTo(const fs::path& target) {
    const fs::path link = staging.path() / versioned;
    fs::remove(link);
    fs::create_symlink(target, link);
    fs::rename(link, dir.path() / versioned);
  }

  std::string registeredBuild() {
    const auto references = context.GetServiceReferences<wd::IVersioned>();
    if (references.size() != 1) {
      return "registered " + std::to_string(references.size()) + " times";
    }
    return context.GetService(references.front())->build();
  }

  BundleDir elsewhere;
};

// A bundle directory named through a link: the framework is given the private copy's canonical
// path, as it is given every other bundle file's.
TEST_F(WatchTest, ADirectoryNamedThroughALinkGivesTheFrameworkTheCopysCanonicalPath) {
  const fs::path link = staging.path() / "bundles-link";
  fs::create_directory_symlink(dir.path(), link);
  us_container::MicroServicesContainer linked(context, kit::filesystem::path(link.string()));
  auto options = fastOptions();
  options.onEvent = recorder.handler();
  us_container::DirectoryWatcher linkedWatcher(linked, std::move(options));
  linkedWatcher.start();

  renameIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  const auto bundles = bundlesNamed(context, "wd_versioned");
  ASSERT_EQ(bundles.size(), 1U);
  const fs::path location = fs::u8path(bundles.front().GetLocation());
  EXPECT_EQ(location, fs::canonical(location));
  EXPECT_EQ(location.parent_path().parent_path().parent_path(), fs::canonical(dir.path()) / ".relay-watch");
  linkedWatcher.stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkedBundlesTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Polling" : "FileEvents"; });

TEST_P(LinkedBundlesTest, ATargetReplacedRemovedAndPutBackIsFollowed) {
  const fs::path target = outside("target.so");
  replaceTarget("wd_versioned_v1", target, true);
  linkTo(target);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));

  struct Step {
    const char* bundle;
    bool inPlace;
    const char* build;
  };
  const Step steps[] = {{"wd_versioned_v2", false, "v2"}, {"wd_versioned_v1", true, "v1"}};
  std::size_t updates = 0;
  for (const auto& step : steps) {
    replaceTarget(step.bundle, target, step.inPlace);
    ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned, ++updates)) << step.build;
    EXPECT_EQ(registeredBuild(), step.build);
  }

  fs::remove(target);
  ASSERT_TRUE(recorder.waitFor(Kind::removed, versioned));
  EXPECT_FALSE(installed("wd_versioned"));
  replaceTarget("wd_versioned_v2", target, false);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned, 2));
  EXPECT_EQ(registeredBuild(), "v2");
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
}

// Pointed elsewhere, the link follows its new target.
TEST_P(LinkedBundlesTest, ALinkPointedElsewhereFollowsItsNewTarget) {
  const fs::path first = outside("first.so");
  const fs::path second = outside("second.so");
  replaceTarget("wd_versioned_v1", first, true);
  replaceTarget("wd_versioned_v2", second, true);
  linkTo(first);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));

  linkTo(second);
  ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned, 1));
  EXPECT_EQ(registeredBuild(), "v2");
  replaceTarget("wd_versioned_v1", second, false);
  ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned, 2));
  EXPECT_EQ(registeredBuild(), "v1");
}

} // namespace
} // namespace relay::test
