/*
 * Checks what a container reports as manually loaded: nothing while it is fresh, and afterwards
 * one entry per held service, spelled as its bracketed interface names. Services are registered
 * through the fixture's context first; the container then loads them by interface name and lets
 * them go by that same name.
 */
#include "start_stop_fixture.h"

#include <cppmicroservices/ServiceInterface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ListingsTest = StartStopTest;

struct BothFaces : test_interfaces::BlMarker, test_interfaces::BlActivatorHooks {};

TEST_F(ListingsTest, AFreshContainerListsNothing) {
  const MicroServicesContainer container(context, dir.hostPath());

  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
}

TEST_F(ListingsTest, HeldServicesAreListedOnePerServiceByTheirInterfaces) {
  const std::string marker = us_service_interface_iid<test_interfaces::BlMarker>();
  const std::string hooksName = us_service_interface_iid<test_interfaces::BlActivatorHooks>();
  context.RegisterService<test_interfaces::BlMarker>(std::make_shared<test_interfaces::BlMarker>());
  // One object registered under two interfaces is still one service, so loading by the marker
  // alone must list it once, with both names.
  context.RegisterService<test_interfaces::BlMarker, test_interfaces::BlActivatorHooks>(
      std::make_shared<BothFaces>());
  MicroServicesContainer container(context, dir.hostPath());

  container.loadService(marker);

  EXPECT_THAT(container.listManuallyLoadedServices(),
              ::testing::UnorderedElementsAre("[" + marker + "]", "[" + marker + "," + hooksName + "]"));

  container.unloadService(marker);
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
}

} // namespace
} // namespace relay::test
