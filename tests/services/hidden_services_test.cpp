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

// sv_hidden registers "shown", "hidden" and the find hook "hider", which hides "hidden" from
// every context's queries; a bundle's own list of its services still shows it.
class HiddenServicesTest : public ServicesTest, public ::testing::WithParamInterface<ContainerCall> {
protected:
  cppmicroservices::ServiceReferenceU hiddenService(const std::string& location) {
    for (const auto& reference : context.GetBundles(location).at(0).GetRegisteredServices()) {
      if (reference.GetProperty("tag").ToString() == "hidden") {
        return reference;
      }
    }
    ADD_FAILURE() << "sv_hidden registered no hidden service";
    return {};
  }
};

TEST_P(HiddenServicesTest, HoldOnlyWhatAQueryThroughTheContainersContextSees) {
  const auto location = dir.add("sv_hidden");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(location);
  const auto hidden = hiddenService(location);
  const auto hiddenFilter = serviceIdFilter(hidden);
  ASSERT_TRUE(context.GetServiceReferences(std::string(), hiddenFilter).empty());

  GetParam().call(container);

  EXPECT_FALSE(heldByContainer(context, hidden));
  EXPECT_EQ(heldAmong({"shown", "hider"}), (std::vector<std::string>{"shown", "hider"}));
  EXPECT_EQ(sorted(loadedNames()), sorted({idFilter("shown"), idFilter("hider")}));
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 2U);
  // The same as the id filter of the hidden service finds by itself: nothing.
  log.clear();
  container.loadService(hiddenFilter);
  EXPECT_FALSE(heldByContainer(context, hidden));
  EXPECT_TRUE(loadedNames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HiddenServicesTest,
    ::testing::Values(ContainerCall{"LoadAll", [](MicroServicesContainer& c) { c.loadAllServices(); }},
                      ContainerCall{"FilteredLoad",
                                    [](MicroServicesContainer& c) { c.loadServices(FilterTable{}); }}),
    callName);

} // namespace
} // namespace relay::test
