#include "watch/watch_fixture.h"

#include <test_interfaces/wd_services.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace relay::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string versioned = "libwd_versioned.so";

// The directory goes while a bundle loaded from it runs: the code mapped from its private copy
// keeps the directory's inode alive, so the directory's own deletion event does not come.
// Every case runs once following file events and once polling.
class LostDirectoryTest : public WatchTest, public ::testing::WithParamInterface<bool> {
protected:
  void startWatching() {
    auto options = fastOptions();
    options.polling = GetParam();
    options.onEnd = [promise = m_ended](const std::string& reason) { promise->set_value(reason); };
    m_endReason = m_ended->get_future();
    startWatcher(std::move(options));
  }

  // The reason the watcher gave when it ended on its own; empty when it did not end in time.
  std::string endReason() {
    if (m_endReason.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return {};
    }
    return m_endReason.get();
  }

  std::string registeredBuild() {
    const auto references = context.GetServiceReferences<wd::IVersioned>();
    if (references.size() != 1) {
      return "registered " + std::to_string(references.size()) + " times";
    }
    return context.GetService(references.front())->build();
  }

  void loseTheDirectoryWithABundleRunning() {
    startWatching();
    copyIn("wd_versioned_v1", versioned);
    ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
    std::filesystem::remove_all(dir.path());
    ASSERT_THAT(endReason(), HasSubstr("lost bundle directory " + dir.path().string()));
  }

private:
  std::shared_ptr<std::promise<std::string>> m_ended = std::make_shared<std::promise<std::string>>();
  std::future<std::string> m_endReason;
};

INSTANTIATE_TEST_SUITE_P(Modes, LostDirectoryTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Polling" : "FileEvents"; });

TEST_P(LostDirectoryTest, ARemovedDirectoryRemovesItsBundlesLogsAndEndsTheWatch) {
  loseTheDirectoryWithABundleRunning();

  EXPECT_FALSE(watcher->watching());
  EXPECT_TRUE(recorder.waitFor(Kind::removed, versioned));
  EXPECT_FALSE(installed("wd_versioned"));
  EXPECT_THAT(dirContainer().listManuallyLoadedBundles(), IsEmpty());
  EXPECT_EQ(log.matching("Watcher lost bundle directory " + dir.path().string()).size(), 1U);
}

TEST_P(LostDirectoryTest, AStartAfterTheDirectoryWasMadeAgainFollowsTheNewOne) {
  loseTheDirectoryWithABundleRunning();
  std::filesystem::create_directory(dir.path());
  copyIn("wd_versioned_v2", versioned);

  watcher->stop();
  watcher->start();
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned, 2));
  EXPECT_EQ(registeredBuild(), "v2");
  copyIn("wd_dependent", fileOf("wd_dependent"));
  EXPECT_TRUE(recorder.waitFor(Kind::started, fileOf("wd_dependent")));
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
  EXPECT_TRUE(watcher->watching());
}

// Made again before the watcher looked, it is another directory all the same; a start without a
// stop follows it.
TEST_P(LostDirectoryTest, ADirectoryMadeAgainAtOnceIsLostAllTheSame) {
  startWatching();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  std::filesystem::remove_all(dir.path());
  std::filesystem::create_directory(dir.path());

  EXPECT_THAT(endReason(), HasSubstr("lost bundle directory"));
  EXPECT_TRUE(recorder.waitFor(Kind::removed, versioned));
  EXPECT_FALSE(installed("wd_versioned"));

  watcher->start();
  copyIn("wd_versioned_v2", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned, 2));
  EXPECT_EQ(registeredBuild(), "v2");
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
}

// Stopped while its bundles run, the watcher does not see the directory go; on the next start the
// files of the new directory replace the builds of the old one.
TEST_P(LostDirectoryTest, AStartAfterAStopRecoversADirectoryMadeAgainMeanwhile) {
  startWatching();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  watcher->stop();
  std::filesystem::remove_all(dir.path());
  std::filesystem::create_directory(dir.path());
  copyIn("wd_versioned_v2", versioned);

  watcher->start();
  EXPECT_TRUE(recorder.waitFor(Kind::updated, versioned));
  EXPECT_EQ(registeredBuild(), "v2");
  copyIn("wd_dependent", fileOf("wd_dependent"));
  EXPECT_TRUE(recorder.waitFor(Kind::started, fileOf("wd_dependent")));
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
}

} // namespace
} // namespace relay::test
