#include "support/bounded_run.h"
#include "support/bundle_dir.h"
#include "support/lock_wait.h"

#include <test_interfaces/bl_activator_hooks.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleEvent.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using cppmicroservices::Bundle;
using cppmicroservices::FrameworkEvent;
using relay::test::kDeadlockLimit;
using testing::HasSubstr;
using testing::StartsWith;

// Rounds of each race; the hooks fix the interleaving, the rounds repeat it under the sanitizers.
constexpr int kRounds = 5;

// A one-shot signal between threads; a wait that runs out only turns a hang into a failure.
class Latch {
public:
  void open() { promise_.set_value(); }
  bool wait() const { return opened_.wait_for(kDeadlockLimit) == std::future_status::ready; }

private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
};

// What a call gave: "done", or "!" and what it threw, its exception type told by the prefix.
std::string outcome(const std::function<void()>& call) {
  try {
    call();
    return "done";
  } catch (const std::runtime_error& e) {
    return std::string("!runtime_error: ") + e.what();
  } catch (const std::logic_error& e) {
    return std::string("!logic_error: ") + e.what();
  }
}

// The bundles' files, copied once: a library stays loaded, so its file is never written again.
struct Files {
  relay::test::BundleDir dir;
  const std::string hooked = dir.add("bl_hooked");
  const std::string provider = dir.add("fw_provider");
};

// A fresh framework with bl_hooked installed, calling `hooks` on the thread that starts or stops it.
class StopRace {
public:
  explicit StopRace(const Files& files) {
    framework.Start();
    context = framework.GetBundleContext();
    context.RegisterService<test_interfaces::BlActivatorHooks>(hooks);
    hooked = context.InstallBundles(files.hooked).at(0);
  }
  ~StopRace() {
    framework.Stop();
    framework.WaitForStop(kDeadlockLimit);
  }
  StopRace(const StopRace&) = delete;
  StopRace& operator=(const StopRace&) = delete;

  FrameworkEvent stopAndWait() {
    framework.Stop();
    return framework.WaitForStop(kDeadlockLimit);
  }

  cppmicroservices::Framework framework = cppmicroservices::FrameworkFactory().NewFramework();
  cppmicroservices::BundleContext context;
  std::shared_ptr<test_interfaces::BlActivatorHooks> hooks =
      std::make_shared<test_interfaces::BlActivatorHooks>();
  Bundle hooked;
};

TEST(StopRaceTest, WaitingWithZeroWaitsUntilTheFrameworkStops) {
  const Files files;
  for (int round = 0; round < kRounds; ++round) {
    StopRace race(files);
    race.hooked.Start();
    FrameworkEvent waited;
    relay::test::CallOnAnotherThread waiter(
        [&] { waited = race.framework.WaitForStop(std::chrono::milliseconds::zero()); });
    // Asleep in the wait before the stop is asked for, so that it can only end with the stop.
    ASSERT_NE(waiter.lockWaitedOn(), 0u) << "the wait returned at once";
    race.framework.Stop();
    waiter.finish();
    EXPECT_EQ(waited.GetType(), FrameworkEvent::FRAMEWORK_STOPPED);
    EXPECT_EQ(race.framework.GetState(), Bundle::STATE_RESOLVED);
  }
}

TEST(StopRaceTest, ConcurrentStopsBothSeeTheFrameworkStopped) {
  const Files files;
  for (int round = 0; round < kRounds; ++round) {
    StopRace race(files);
    race.hooked.Start();
    Latch go;
    const auto stopper = [&] {
      go.wait();
      race.framework.Stop();
      return race.framework.WaitForStop(std::chrono::milliseconds::zero()).GetType();
    };
    auto first = std::async(std::launch::async, stopper);
    auto second = std::async(std::launch::async, stopper);
    go.open();
    ASSERT_EQ(first.wait_for(kDeadlockLimit), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kDeadlockLimit), std::future_status::ready);
    EXPECT_EQ(first.get(), FrameworkEvent::FRAMEWORK_STOPPED);
    EXPECT_EQ(second.get(), FrameworkEvent::FRAMEWORK_STOPPED);
    EXPECT_EQ(race.hooked.GetState(), Bundle::STATE_INSTALLED);
  }
}

// Another thread starts an installed bundle while the framework stops one of its others.
TEST(StopRaceTest, ABundleStartedWhileTheFrameworkStopsIsRefused) {
  const Files files;
  for (int round = 0; round < kRounds; ++round) {
    StopRace race(files);
    Bundle provider = race.context.InstallBundles(files.provider).at(0);
    std::future<std::string> started;
    race.hooks->onStop = [&] {
      started = std::async(std::launch::async, [&] { return outcome([&] { provider.Start(); }); });
      EXPECT_EQ(started.wait_for(kDeadlockLimit), std::future_status::ready);
    };
    race.hooked.Start();
    EXPECT_EQ(race.stopAndWait().GetType(), FrameworkEvent::FRAMEWORK_STOPPED);
    ASSERT_TRUE(started.valid());
    EXPECT_THAT(started.get(), StartsWith("!runtime_error: Bundle fw_provider"));
    EXPECT_EQ(provider.GetState(), Bundle::STATE_INSTALLED);
  }
}

// The framework begins to stop while a bundle's activator is still starting: the bundle ends
// stopped, its activator stopped once.
TEST(StopRaceTest, ABundleStartingWhenTheFrameworkBeginsToStopEndsStopped) {
  const Files files;
  for (int round = 0; round < kRounds; ++round) {
    StopRace race(files);
    Latch starting;
    Latch frameworkStopping;
    std::atomic<int> stops{0};
    race.hooks->onStart = [&] {
      starting.open();
      EXPECT_TRUE(frameworkStopping.wait());
    };
    race.hooks->onStop = [&] { ++stops; };
    race.context.AddBundleListener([&](const cppmicroservices::BundleEvent& event) {
      if (event.GetType() == cppmicroservices::BundleEvent::BUNDLE_STOPPING &&
          event.GetBundle().GetBundleId() == 0) {
        frameworkStopping.open();
      }
    });
    auto started = std::async(std::launch::async, [&] { return outcome([&] { race.hooked.Start(); }); });
    ASSERT_TRUE(starting.wait());
    EXPECT_EQ(race.stopAndWait().GetType(), FrameworkEvent::FRAMEWORK_STOPPED);
    ASSERT_EQ(started.wait_for(kDeadlockLimit), std::future_status::ready);
    EXPECT_EQ(started.get(), "done");
    EXPECT_EQ(race.hooked.GetState(), Bundle::STATE_INSTALLED);
    EXPECT_EQ(stops.load(), 1);
  }
}

// Starting or initialising the framework on another thread while it stops is refused at once,
// without waiting for the stop.
TEST(StopRaceTest, TheFrameworkStartedWhileItStopsIsRefusedAtOnce) {
  const Files files;
  for (int round = 0; round < kRounds; ++round) {
    StopRace race(files);
    std::future<std::string> started;
    std::future<std::string> initialised;
    race.hooks->onStop = [&] {
      started = std::async(std::launch::async, [&] { return outcome([&] { race.framework.Start(); }); });
      initialised = std::async(std::launch::async, [&] { return outcome([&] { race.framework.Init(); }); });
      EXPECT_EQ(started.wait_for(kDeadlockLimit), std::future_status::ready);
      EXPECT_EQ(initialised.wait_for(kDeadlockLimit), std::future_status::ready);
    };
    race.hooked.Start();
    EXPECT_EQ(race.stopAndWait().GetType(), FrameworkEvent::FRAMEWORK_STOPPED);
    ASSERT_TRUE(started.valid());
    EXPECT_THAT(started.get(), StartsWith("!runtime_error: INTERNAL ERROR, Illegal state"));
    EXPECT_THAT(initialised.get(), StartsWith("!logic_error: INTERNAL ERROR, Illegal state"));
    EXPECT_EQ(race.framework.GetState(), Bundle::STATE_RESOLVED);
  }
}

} // namespace
