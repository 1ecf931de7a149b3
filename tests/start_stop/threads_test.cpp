#include "start_stop_fixture.h"
#include "support/bounded_run.h"
#include "support/lock_wait.h"

#include <cppmicroservices/ServiceInterface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using ContainerThreadsTest = StartStopTest;

TEST_F(ContainerThreadsTest, AnActivatorCallingTheContainerOnTheSameThreadDoesNotBlock) {
  const auto hooked = dir.add("bl_hooked");
  std::vector<std::string> duringStart;
  std::vector<std::string> duringStop;
  // The hooks are registered while still without these bodies: the lambdas capture the container,
  // so they can be set only after it is constructed, and must be set before startBundle.
  registerHooks();
  MicroServicesContainer container(context, dir.hostPath());
  hooks->onStart = [&] { duringStart = container.listManuallyLoadedBundles(); };
  hooks->onStop = [&] { duringStop = container.listManuallyLoadedBundles(); };

  container.startBundle("bl_hooked");
  // The name is recorded, with its location, once the bundle has started.
  EXPECT_THAT(duringStart, IsEmpty());
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(hooked));

  container.stopBundle("bl_hooked");
  EXPECT_THAT(duringStop, ElementsAre(hooked));
  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
  EXPECT_EQ(stateAt(hooked), "RESOLVED");
}

// While stopAllBundles runs bl_hooked's stop, another thread's change is queued behind it and its
// listing reads the records as they stand: neither waits, since the stop's bundle code may be
// waiting for that thread. The queued load runs before stopAllBundles returns, after the stop.
TEST_F(ContainerThreadsTest, CallsFromOtherThreadsDuringStopAllBundlesAreQueuedOrReadAtOnce) {
  const auto hooked = dir.add("bl_hooked");
  const std::string marker = us_service_interface_iid<test_interfaces::BlMarker>();
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  hooks->onStop = [&] {
    inside.set_value();
    released.wait();
  };
  registerHooks();
  MicroServicesContainer container(context, dir.hostPath());
  const MicroServicesContainer& view = container;
  container.startBundle("bl_hooked");
  ASSERT_EQ(stateAt(hooked), "ACTIVE");

  std::atomic<bool> stopReturned{false};
  std::vector<std::string> listedByOther;
  std::thread stopper([&] {
    container.stopAllBundles();
    stopReturned = true;
  });
  inside.get_future().wait();

  {
    CallOnAnotherThread loader([&] { container.loadService(marker); });
    CallOnAnotherThread lister([&] { listedByOther = view.listManuallyLoadedBundles(); });
    loader.finish();
    lister.finish();
    EXPECT_FALSE(stopReturned);
    EXPECT_THAT(log.matching("Loaded services with name: "), IsEmpty());

    release.set_value();
    stopper.join();
  }

  // The listing saw bl_hooked still recorded mid-stop; the load ran after the stop had finished:
  // the name was gone, and so was the bundle's service.
  EXPECT_THAT(listedByOther, ElementsAre(hooked));
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
  EXPECT_THAT(log.matching("Loaded services with name: "), IsEmpty());
  EXPECT_THAT(log.matching("Queued loadService"), SizeIs(1));
  EXPECT_EQ(stateAt(hooked), "RESOLVED");
}

// A queued change runs bundle code of its own (here the start that bl_hooked's stop asked for from
// another thread), and that code waits for yet another thread's change, as a component runtime
// waits for a component's activation: that change is queued behind it in turn, not waited for,
// and runs in the holder's next batch before the outermost call returns.
TEST_F(ContainerThreadsTest, AChangeAskedForWhileAQueuedChangeRunsBundleCodeIsQueuedToo) {
  const auto hooked = dir.add("bl_hooked");
  const std::string marker = us_service_interface_iid<test_interfaces::BlMarker>();
  registerHooks();
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle("bl_hooked");
  ASSERT_EQ(stateAt(hooked), "ACTIVE");
  hooks->onStop = [&] { std::async(std::launch::async, [&] { container.startBundle("bl_hooked"); }).get(); };
  hooks->onStart = [&] { std::async(std::launch::async, [&] { container.loadService(marker); }).get(); };

  runBounded(std::chrono::seconds(60), "a queued start whose bundle code waits for another thread",
             [&] { container.stopBundle("bl_hooked"); });

  EXPECT_EQ(stateAt(hooked), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedServices(), SizeIs(1));
  EXPECT_THAT(log.matching("Queued startBundle"), SizeIs(1));
  EXPECT_THAT(log.matching("Queued loadService"), SizeIs(1));
}

} // namespace
} // namespace relay::test
