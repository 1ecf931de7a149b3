#include "start_stop_fixture.h"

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

using ContainerThreadsTest = StartStopTest;

TEST_F(ContainerThreadsTest, AnActivatorCallingTheContainerOnTheSameThreadDoesNotBlock) {
  const auto hooked = dir.add("bl_hooked");
  std::vector<std::string> duringStart;
  std::vector<std::string> duringStop;
  registerHooks();
  MicroServicesContainer container(context, dir.hostPath());
  hooks->onStart = [&] { duringStart = container.listManuallyLoadedBundles(); };
  hooks->onStop = [&] { duringStop = container.listManuallyLoadedBundles(); };

  container.startBundle("bl_hooked");
  // The name is entered before the bundle starts, its location once it has.
  EXPECT_THAT(duringStart, ElementsAre(""));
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
  std::atomic<int> othersCalling{0};
  std::atomic<int> othersReturned{0};
  std::vector<std::string> listedByOther;
  std::thread stopper([&] {
    container.stopAllBundles();
    stopReturned = true;
  });
  inside.get_future().wait();

  std::thread loader([&] {
    ++othersCalling;
    container.loadService(marker);
    ++othersReturned;
  });
  std::thread lister([&] {
    ++othersCalling;
    listedByOther = view.listManuallyLoadedBundles();
    ++othersReturned;
  });
  while (othersCalling < 2) {
    std::this_thread::yield();
  }
  // Gives a call that does not wait the chance to return; the checks below do not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(othersReturned, 0);
  EXPECT_FALSE(stopReturned);

  release.set_value();
  stopper.join();
  loader.join();
  lister.join();

  // Both ran after the stop had finished: the name was gone, and so was the bundle's service.
  EXPECT_THAT(listedByOther, IsEmpty());
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
  EXPECT_THAT(log.matching("Loaded services with name: "), IsEmpty());
  EXPECT_EQ(stateAt(hooked), "RESOLVED");
}

} // namespace
} // namespace relay::test
