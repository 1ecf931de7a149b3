#include "watch/watch_fixture.h"

#include "support/bounded_run.h"

#include <test_interfaces/wd_services.h>

#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace relay::test {
namespace {

using ::testing::IsEmpty;

const std::string versioned = "libwd_versioned.so";

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The bytes of events that the process's inotify queues hold unread; nullopt when it has none.
std::optional<int> unreadFileEvents() {
  std::optional<int> unread;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:inotify") {
      continue;
    }
    const int descriptor = std::stoi(entry.path().filename().string());
    int bytes = 0;
    if (::ioctl(descriptor, FIONREAD, &bytes) == 0) {
      unread = unread.value_or(0) + bytes;
    }
  }
  return unread;
}

// Whether a thread of the process sleeps in poll, as the watcher's thread does between actions.
bool aThreadWaitsInPoll() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(task.path() / "syscall");
    long call = -1;
    if (file >> call && (call == SYS_poll || call == SYS_ppoll)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> manyBundles(const std::filesystem::path& into) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(RELAY_TEST_MANY_BUNDLE_DIR)) {
    if (entry.path().extension() == ".so") {
      files.push_back(entry.path().filename().string());
      std::filesystem::copy_file(entry.path(), into / files.back());
    }
  }
  return files;
}

TEST_F(WatchTest, StopReturnsPromptlyWithChangesPendingAndAStartAfterItCatchesUp) {
  auto options = fastOptions();
  options.settleTime = std::chrono::seconds(20);
  startWatcher(std::move(options));
  const auto files = manyBundles(staging.path());
  for (const auto& file : files) {
    std::filesystem::rename(staging.path() / file, dir.path() / file);
  }
  // The watcher's thread has read every change and waits again: the changes are pending, and none
  // is due for a long while.
  ASSERT_TRUE(eventually([] { return unreadFileEvents() == std::optional<int>(0) && aThreadWaitsInPoll(); }))
      << "the watcher did not read the changes";
  ASSERT_THAT(recorder.events(), IsEmpty());

  auto stopped = std::async(std::launch::async, [this] { watcher->stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "stop() did not return";
  EXPECT_FALSE(watcher->watching());
  EXPECT_THAT(recorder.events(), IsEmpty());
  EXPECT_THAT(dirContainer().listManuallyLoadedBundles(), IsEmpty());

  watcher->start();
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles().size(), files.size());
  EXPECT_TRUE(watcher->watching());
}

TEST_F(WatchTest, HostCallsFromOtherThreadsKeepWorkingWhileFilesChange) {
  startWatcher();
  std::atomic<bool> done{false};
  constexpr int hostCount = 3;
  std::array<std::atomic<int>, hostCount> calls{};
  std::vector<std::thread> hosts;
  for (int index = 0; index < hostCount; ++index) {
    hosts.emplace_back([&, index] {
      while (!done.load()) {
        switch (index) {
        case 0:
          dirContainer().loadService("wd::IVersioned");
          dirContainer().unloadService("wd::IVersioned");
          break;
        case 1:
          dirContainer().listManuallyLoadedBundles();
          dirContainer().listManuallyLoadedServices();
          break;
        default:
          dirContainer().getMicroServicesString();
          break;
        }
        ++calls[static_cast<std::size_t>(index)];
      }
    });
  }
  // Every host thread finishes a call begun after the watcher's last action.
  const auto eachHostCallsAgain = [&] {
    std::array<int, hostCount> before{};
    for (std::size_t index = 0; index < hostCount; ++index) {
      before[index] = calls[index].load();
    }
    return eventually([&] {
      for (std::size_t index = 0; index < hostCount; ++index) {
        if (calls[index].load() < before[index] + 2) {
          return false;
        }
      }
      return true;
    });
  };

  // Stops at the first step that fails, so that the host threads are joined all the same.
  const auto changeFiles = [&] {
    for (std::size_t round = 1; round <= 3; ++round) {
      const std::pair<const char*, Kind> steps[] = {
          {"wd_versioned_v1", Kind::started}, {"wd_versioned_v2", Kind::updated}, {nullptr, Kind::removed}};
      for (const auto& [bundle, kind] : steps) {
        if (bundle != nullptr) {
          renameIn(bundle, versioned);
        } else {
          removeFile(versioned);
        }
        if (!recorder.waitFor(kind, versioned, round)) {
          ADD_FAILURE() << "no " << us_container::toString(kind) << " event in round " << round;
          return;
        }
        if (!eachHostCallsAgain()) {
          ADD_FAILURE() << "host calls stopped after the " << us_container::toString(kind)
                        << " event of round " << round;
          return;
        }
      }
    }
  };
  changeFiles();
  done = true;
  // A host thread stuck in a container call cannot be joined: the run ends instead of hanging.
  runBounded(kDeadlockLimit, "host threads calling the container", [&] {
    for (auto& host : hosts) {
      host.join();
    }
  });

  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
  EXPECT_FALSE(installed("wd_versioned"));
  EXPECT_THAT(dirContainer().listManuallyLoadedBundles(), IsEmpty());
}

TEST_F(WatchTest, AHandlerThatThrowsIsLoggedAndTheWatcherGoesOn) {
  auto options = fastOptions();
  options.onEvent = [](const us_container::WatchEvent&) { throw std::runtime_error("handler refused"); };
  watcher = std::make_unique<us_container::DirectoryWatcher>(dirContainer(), std::move(options));
  watcher->start();

  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(eventually([this] { return dirContainer().listManuallyLoadedBundles().size() == 1; }));
  copyIn("wd_dependent", fileOf("wd_dependent"));
  ASSERT_TRUE(eventually([this] { return dirContainer().listManuallyLoadedBundles().size() == 2; }));
  // Each file's two events are reported once its bundle is recorded.
  EXPECT_TRUE(eventually(
      [this] { return log.matching("Watcher event handler failed: handler refused").size() == 4; }));
  EXPECT_TRUE(watcher->watching());
}

TEST_F(WatchTest, DestroyingTheWatcherLeavesTheContainerWorking) {
  startWatcher();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  ASSERT_TRUE(std::filesystem::exists(dir.path() / ".relay-watch"));

  watcher.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".relay-watch"));
  EXPECT_EQ(log.matching("Watcher stopped following bundle directory").size(), 1U);
  // The loaded code outlives its copy: the bundle still runs and stops.
  EXPECT_EQ(context.GetService(context.GetServiceReferences<wd::IVersioned>().front())->build(), "v1");
  EXPECT_EQ(dirContainer().listManuallyLoadedServices().size(), 1U);
  dirContainer().unload();
  EXPECT_THAT(dirContainer().listManuallyLoadedBundles(), IsEmpty());
  EXPECT_THAT(registered("wd::IVersioned"), IsEmpty());
}

TEST_F(WatchTest, DestroyingTheContainerWithTheWatcherStoppedIsSafe) {
  startWatcher();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  watcher->stop();

  closeContainer();
  EXPECT_THAT(registered("wd::IVersioned"), IsEmpty());
  watcher.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".relay-watch"));
}

TEST_F(WatchTest, StartRefusesASecondStartAndAMissingDirectory) {
  startWatcher();
  EXPECT_THROW(watcher->start(), std::logic_error);
  EXPECT_TRUE(watcher->watching());

  us_container::MicroServicesContainer elsewhere(context,
                                                 kit::filesystem::path((dir.path() / "missing").string()));
  us_container::DirectoryWatcher missing(elsewhere, fastOptions());
  try {
    missing.start();
    ADD_FAILURE() << "start() of a missing directory did not throw";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.path1(), dir.path() / "missing");
  }
  EXPECT_FALSE(missing.watching());
}

// The copies lie in the bundle directory, so the host may reload what the watcher started.
TEST_F(WatchTest, TheHostReloadsBundlesTheWatcherStarted) {
  startWatcher();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  const auto locations = dirContainer().listManuallyLoadedBundles();
  const auto idBefore = serviceIdText(registered("wd::IVersioned").at(0));

  dirContainer().reload();
  const auto reloaded = registered("wd::IVersioned");
  ASSERT_EQ(reloaded.size(), 1U);
  EXPECT_NE(serviceIdText(reloaded.front()), idBefore);
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles(), locations);
  EXPECT_THAT(log.matching("Unable to install bundle"), IsEmpty());
}

TEST_F(WatchTest, ADirectoryRemovedWhileWatchedEndsTheWatchWithARecord) {
  const auto inner = dir.path() / "inner";
  std::filesystem::create_directory(inner);
  us_container::MicroServicesContainer innerContainer(context, kit::filesystem::path(inner.string()));
  us_container::DirectoryWatcher innerWatcher(innerContainer, fastOptions());
  innerWatcher.start();

  std::filesystem::remove_all(inner);
  EXPECT_TRUE(eventually([&] { return !innerWatcher.watching(); }));
  EXPECT_EQ(log.matching("Watcher lost bundle directory " + inner.string()).size(), 1U);
  innerWatcher.stop();
}

} // namespace
} // namespace relay::test
