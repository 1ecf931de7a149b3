/*
 * Checks what the container's locking means for its callers: a thread that is already inside a
 * container call can call the container again, while calls from other threads wait until the outer
 * call has returned. Both tests put lambdas into the activator hooks of one bundle, so that test
 * code runs in the middle of a start or a stop.
 */
#include "start_stop_fixture.h"
#include "support/lock_wait.h"

#include <cppmicroservices/ServiceInterface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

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

TEST_F(ContainerThreadsTest, CallsFromOtherThreadsWaitUntilStopAllBundlesHasReturned) {
  const auto hooked = dir.add("bl_hooked");
  const std::string marker = us_service_interface_iid<test_interfaces::BlMarker>();
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // A promise can be set only once, so this hook serves a single stop.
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
  // Returns once the stopper is inside the activator, and so inside stopAllBundles. Without this
  // wait the other threads could call the container first and find nothing to wait for.
  inside.get_future().wait();

  {
    CallOnAnotherThread loader([&] { container.loadService(marker); });
    CallOnAnotherThread lister([&] { listedByOther = view.listManuallyLoadedBundles(); });
    // These are EXPECT and not ASSERT: leaving the test here would destroy a joinable std::thread,
    // which terminates the program, with the activator still waiting for its release.
    EXPECT_TRUE(loader.waitsForALockIn(container));
    EXPECT_TRUE(lister.waitsForALockIn(container));
    EXPECT_FALSE(stopReturned);

    release.set_value();
    stopper.join();
    loader.finish();
    lister.finish();
  }

  // Both ran after the stop had finished: the name was gone, and so was the bundle's service.
  EXPECT_THAT(listedByOther, IsEmpty());
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
  EXPECT_THAT(log.matching("Loaded services with name: "), IsEmpty());
  EXPECT_EQ(stateAt(hooked), "RESOLVED");
}

} // namespace
} // namespace relay::test
