#include "watch/watch_fixture.h"

#include <test_interfaces/wd_services.h>

#include <poll.h>
#include <sys/prctl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace relay::test {
namespace {

const std::string versioned = "libwd_versioned.so";

std::size_t threadCount() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

class OuterLoopTest : public WatchTest, public ::testing::WithParamInterface<bool> {
protected:
  // The host's loop: waits for the watcher's descriptor or its deadline, then lets it step, until
  // `done` holds or a generous limit has passed.
  template <class Done> bool drive(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) {
        return false;
      }
      pollfd wait{watcher->descriptor(), POLLIN, 0};
      int timeout = 1000;
      if (const auto deadline = watcher->nextDeadline()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
      }
      ::poll(&wait, wait.fd >= 0 ? 1 : 0, timeout);
      if (!watcher->process()) {
        return done();
      }
    }
    return true;
  }
};

// Driven by the host's loop, the watcher starts no thread, and installs, updates and removes as
// its own thread would; stop() ends it.
TEST_P(OuterLoopTest, TheHostsLoopDrivesTheWatcherWithoutAThreadOfItsOwn) {
  auto options = fastOptions();
  options.polling = GetParam();
  options.externalLoop = true;
  const std::size_t before = threadCount();
  startWatcher(options);
  EXPECT_EQ(threadCount(), before) << "the watcher started a thread";
  EXPECT_TRUE(watcher->drivenByLoop());
  EXPECT_EQ(watcher->descriptor() < 0, GetParam()) << "a descriptor exactly when following file events";

  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(drive([&] { return recorder.kindsOf(versioned).size() >= 2; }));
  EXPECT_THAT(recorder.kindsOf(versioned), ::testing::ElementsAre("installed", "started"));
  copyIn("wd_versioned_v2", versioned);
  ASSERT_TRUE(drive([&] { return recorder.kindsOf(versioned).size() >= 3; }));
  EXPECT_EQ(recorder.kindsOf(versioned).back(), "updated");
  removeFile(versioned);
  ASSERT_TRUE(drive([&] { return recorder.kindsOf(versioned).back() == "removed"; }));
  EXPECT_EQ(threadCount(), before);

  watcher->stop();
  EXPECT_FALSE(watcher->watching());
  EXPECT_FALSE(watcher->process());
  EXPECT_EQ(watcher->descriptor(), -1);
}

/// The timer slack of the thread that tells the first event after it is made.
class SlackOfEventThread {
public:
  explicit SlackOfEventThread(us_container::DirectoryWatcher& watcher)
      : m_observing(watcher.observe([this](const us_container::WatchEvent&) {
          const int slack = ::prctl(PR_GET_TIMERSLACK);
          const std::lock_guard<std::mutex> lock(m_mutex);
          if (!m_slack) {
            m_slack = slack;
          }
          m_told.notify_all();
        })) {}

  std::optional<int> get() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_told.wait_for(lock, std::chrono::seconds(30), [this] { return m_slack.has_value(); });
    return m_slack;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_told;
  std::optional<int> m_slack;
  std::shared_ptr<void> m_observing;
};

// Its own thread waits for a change to settle with the least timer slack; a host's thread that
// drives it keeps its own.
TEST_P(OuterLoopTest, OnlyTheWatchersOwnThreadWaitsWithoutTimerSlack) {
  const int hostSlack = ::prctl(PR_GET_TIMERSLACK);
  ASSERT_GT(hostSlack, 1);
  auto options = fastOptions();
  options.polling = GetParam();
  startWatcher(options);
  {
    SlackOfEventThread slack(*watcher);
    copyIn("wd_versioned_v1", versioned);
    EXPECT_EQ(slack.get(), 1);
  }
  removeFile(versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::removed, versioned));
  watcher->stop();

  options.externalLoop = true;
  startWatcher(options);
  SlackOfEventThread slack(*watcher);
  const std::size_t told = recorder.kindsOf(versioned).size();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(drive([&] { return recorder.kindsOf(versioned).size() >= told + 2; }));
  EXPECT_EQ(recorder.kindsOf(versioned).back(), "started");
  EXPECT_EQ(slack.get(), hostSlack);
  EXPECT_EQ(::prctl(PR_GET_TIMERSLACK), hostSlack);
}

INSTANTIATE_TEST_SUITE_P(Modes, OuterLoopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Polling" : "FileEvents";
                         });

} // namespace
} // namespace relay::test
