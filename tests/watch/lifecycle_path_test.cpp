#include "watch/watch_fixture.h"

#include "support/bounded_run.h"

#include <test_interfaces/bl_activator_hooks.h>
#include <test_interfaces/wd_services.h>

#include <relay/us_container/DirectoryWatcher.h>

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string versioned = "libwd_versioned.so";
const std::string dependent = "libwd_dependent.so";

// Every case runs once following file events and once polling.
class WatchedLifecycleTest : public WatchTest, public ::testing::WithParamInterface<bool> {
protected:
  void startWatching() {
    auto options = fastOptions();
    options.polling = GetParam();
    startWatcher(std::move(options));
  }

  cppmicroservices::ServiceReferenceU only(const std::string& interfaceName) {
    const auto references = registered(interfaceName);
    EXPECT_EQ(references.size(), 1U) << interfaceName;
    return references.empty() ? cppmicroservices::ServiceReferenceU() : references.front();
  }

  // The files of the watcher's private copies, wherever they are below the directory.
  std::vector<std::string> privateCopies() const {
    std::vector<std::string> copies;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / ".relay-watch")) {
      if (entry.is_regular_file()) {
        copies.push_back(entry.path().filename().string());
      }
    }
    return copies;
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, WatchedLifecycleTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Polling" : "FileEvents"; });

// The watcher records a bundle under its component name at the private copy's location; a restart
// by either restarts that one bundle, with its dependent's held services, and keeps the records.
TEST_P(WatchedLifecycleTest, ARestartOfADeployedBundleByItsNameOrItsLocationRestartsItOnce) {
  startWatching();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  copyIn("wd_dependent", dependent);
  ASSERT_TRUE(recorder.waitFor(Kind::started, dependent));
  const auto held = dirContainer().listManuallyLoadedBundles();
  ASSERT_EQ(held.size(), 2U);
  const auto provider = bundlesNamed(context, "wd_versioned").front();
  const std::string location = provider.GetLocation();
  const auto dependentService = only(us_service_interface_iid<wd::IDependent>());

  for (const std::string& text : {std::string("versioned"), location}) {
    SCOPED_TRACE(text);
    const auto before = only(us_service_interface_iid<wd::IVersioned>());
    log.clear();

    dirContainer().restartBundle(text);

    const auto after = only(us_service_interface_iid<wd::IVersioned>());
    EXPECT_NE(serviceIdText(after), serviceIdText(before));
    // The watcher held it under its id filter, which can match no later registration: forgotten
    // at the first restart, nothing to forget at the second.
    EXPECT_EQ(log.matching("Forgot service name that can no longer match: '(service.id=" +
                           serviceIdText(before) + ")'")
                  .size(),
              text == location ? 0U : 1U);
    EXPECT_EQ(serviceIdText(only(us_service_interface_iid<wd::IDependent>())),
              serviceIdText(dependentService));
    EXPECT_TRUE(heldByContainer(context, dependentService));
    // Stopped and started, not installed again.
    EXPECT_EQ(bundlesNamed(context, "wd_versioned").front().GetBundleId(), provider.GetBundleId());
    EXPECT_EQ(provider.GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
    EXPECT_THAT(dirContainer().listManuallyLoadedBundles(), ::testing::UnorderedElementsAreArray(held));
    EXPECT_THAT(log.matching("Unable to restart"), IsEmpty());
  }
}

// The watcher starts through the container's own step, so an activator that asks the container
// to start its own bundle on the watcher's thread is refused instead of waiting for itself.
TEST_P(WatchedLifecycleTest, AWatchedActivatorThatStartsItsOwnBundleIsRefusedNotBlocked) {
  const auto hooks = std::make_shared<test_interfaces::BlActivatorHooks>();
  context.RegisterService<test_interfaces::BlActivatorHooks>(hooks);
  std::string location;
  hooks->onStart = [&] {
    location = bundlesNamed(context, "bl_hooked").front().GetLocation();
    dirContainer().startBundle(location);
  };
  const std::string file = fileOf("bl_hooked");

  runBounded(kDeadlockLimit, "a watched bundle starting itself", [&] {
    startWatching();
    copyIn("bl_hooked", file);
    ASSERT_TRUE(recorder.waitFor(Kind::started, file));
  });
  hooks->onStart = nullptr;

  EXPECT_THAT(log.matching("Refused to start bundle " + location +
                           ": its own start or stop is running on this thread"),
              ElementsAre(LogRecord{bedrock::log::severity::error,
                                    "Refused to start bundle " + location +
                                        ": its own start or stop is running on this thread"}));
  EXPECT_EQ(bundlesNamed(context, "bl_hooked").front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles(), std::vector<std::string>{location});
}

// Files may grow no larger than `limit` bytes while it lives; the signal a write past it raises is
// ignored, so that the write fails instead.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t limit) : m_previousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &m_previous);
    rlimit lowered = m_previous;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit m_previous{};
  void (*m_previousHandler)(int);
};

// A new build whose private copy cannot be made (a full disk, here a file size limit) leaves the
// running build known: it keeps running, alone, its removal still retires it, and no copy stays.
TEST_P(WatchedLifecycleTest, ANewBuildThatCannotBeCopiedLeavesTheRunningBuildKnown) {
  startWatching();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  ASSERT_EQ(privateCopies().size(), 1U);
  fs::copy_file(builtBundle("wd_versioned_v2"), staging.path() / versioned);
  {
    const FileSizeLimit limit(fs::file_size(dir.path() / versioned) / 2);
    fs::rename(staging.path() / versioned, dir.path() / versioned);
    ASSERT_TRUE(recorder.waitFor(Kind::failed, versioned));
  }
  const auto failure = recorder.events().back();
  EXPECT_THAT(failure.reason, HasSubstr("cannot copy " + (dir.path() / versioned).string()));
  EXPECT_THAT(failure.reason, Not(HasSubstr(".relay-watch")));

  const auto running = registered(us_service_interface_iid<wd::IVersioned>());
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running.front().GetProperty("build").ToString(), "v1");
  EXPECT_TRUE(heldByContainer(context, running.front()));
  EXPECT_EQ(privateCopies().size(), 1U);

  removeFile(versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::removed, versioned));
  EXPECT_THAT(registered(us_service_interface_iid<wd::IVersioned>()), IsEmpty());
  EXPECT_THAT(dirContainer().listManuallyLoadedBundles(), IsEmpty());
  EXPECT_THAT(privateCopies(), IsEmpty());
}

using WatcherLifetimeDeathTest = WatchTest;

// A watcher's thread would go on calling a container that is gone: destroying the container first
// ends the process with a message that names the rule.
TEST_F(WatcherLifetimeDeathTest, DestroyingTheContainerBeforeItsRunningWatcherAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto container = std::make_unique<us_container::MicroServicesContainer>(context, dir.hostPath());
        us_container::DirectoryWatcher early(*container, fastOptions());
        early.start();
        container.reset();
      },
      "destroyed while a DirectoryWatcher still follows it; stop or destroy the watcher before its "
      "container");
}

} // namespace
} // namespace relay::test
