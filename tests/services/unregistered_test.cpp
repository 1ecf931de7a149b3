#include "services_fixture.h"

#include <test_interfaces/sv_services.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Bundle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;
using Texts = std::vector<std::string>;

const std::string droppedPrefix = "Dropped held service that is no longer registered, loaded with name: '";

class UnregisteredServicesTest : public ServicesTest {
protected:
  // Stops and starts the provider behind the container's back: its services are registered anew.
  void restartBehindTheBack(const std::string& location) {
    auto bundle = context.GetBundles(location).at(0);
    bundle.Stop();
    bundle.Start();
  }
};

TEST_F(UnregisteredServicesTest, RepeatedLoadsAfterRestartsBehindTheBackHoldOnlyTheLiveServices) {
  const auto location = dir.add("sv_provider");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(location);
  const std::string alpha = nameOf<test_interfaces::SvAlpha>();
  container.loadService(alpha);
  container.loadAllServices();
  ASSERT_EQ(container.listManuallyLoadedServices().size(), 7U);

  for (int cycle = 0; cycle < 5; ++cycle) {
    SCOPED_TRACE(cycle);
    Texts oldNames;
    for (const auto& tag : providerTags) {
      oldNames.push_back(idFilter(tag));
    }
    restartBehindTheBack(location);
    log.clear();

    container.loadService(alpha);
    container.loadAllServices();

    // Three under the interface name, four under the new id filters.
    EXPECT_EQ(container.listManuallyLoadedServices().size(), 7U);
    EXPECT_EQ(heldAmong(providerTags), providerTags);
    EXPECT_EQ(log.matching(droppedPrefix).size(), 7U);
    for (const auto& name : oldNames) {
      EXPECT_EQ(log.matching("Forgot service name that can no longer match: '" + name + "'").size(), 1U)
          << name;
    }
  }
}

// Every loading and unloading method first gives back what the container holds of registrations
// that are gone, with a record for each entry. The unload of everything gives every entry back
// anyway, so it tests no reference and writes no such records.
TEST_F(UnregisteredServicesTest, EveryLoadingAndUnloadingMethodFirstDropsWhatIsGone) {
  const auto location = dir.add("sv_provider");
  const std::vector<ContainerCall> calls = {
      {"loadService", [](MicroServicesContainer& c) { c.loadService("nothing::Here"); }},
      {"loadServices(names)", [](MicroServicesContainer& c) { c.loadServices(Texts{"nothing::Here"}); }},
      {"loadServices(table)",
       [](MicroServicesContainer& c) {
         c.loadServices(FilterTable{{"x", {"y", true}}});
       }},
      {"loadAllServices", [](MicroServicesContainer& c) { c.loadAllServices(); }},
      {"unloadService", [](MicroServicesContainer& c) { c.unloadService("nothing::Here"); }},
      {"unloadServices", [](MicroServicesContainer& c) { c.unloadServices(Texts{"nothing::Here"}); }},
      {"unloadAllServices", [](MicroServicesContainer& c) { c.unloadAllServices(); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.label);
    MicroServicesContainer container(context, dir.hostPath());
    container.startBundle(location);
    container.loadService(nameOf<test_interfaces::SvGamma>());
    const auto gammaName = idFilter("g");
    container.loadService(gammaName);
    // Not an interface the provider stops offering, so nothing of the provider is lost.
    restartBehindTheBack(location);
    log.clear();

    call.call(container);

    const bool dropsFirst = call.label != "unloadAllServices";
    EXPECT_EQ(log.matching(droppedPrefix).size(), dropsFirst ? 2U : 0U);
    EXPECT_EQ(log.matching("Forgot service name that can no longer match: '" + gammaName + "'").size(),
              dropsFirst ? 1U : 0U);
    // Whatever the call held anew is held under the live registrations only.
    const bool loadsAll = call.label == "loadAllServices" || call.label == "loadServices(table)";
    EXPECT_EQ(container.listManuallyLoadedServices().size(), loadsAll ? 4U : 0U);
    container.stopBundle(location);
  }
}

} // namespace
} // namespace relay::test
