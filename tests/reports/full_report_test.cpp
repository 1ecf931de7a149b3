#include "report_fixture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace relay::test {
namespace {

using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;

const std::string longName = "rp_bundle_with_a_symbolic_name_longer_than_forty_characters";

using FullReport = ReportTest;

std::string bundleLine(const cppmicroservices::Bundle& bundle) {
  return "    " + bundle.GetSymbolicName() + ", " + std::to_string(bundle.GetBundleId()) + ", ACTIVE\n";
}

std::string serviceBlock(const cppmicroservices::ServiceReferenceU& reference, const std::string& classLines,
                         const KnownValues& properties) {
  return "        Service id: " + serviceIdText(reference) + "\n            Classes:\n" + classLines +
         "            Properties:\n" + propertyLines(reference, "                ", " = ", properties) +
         "            Used by:\n                system_bundle\n";
}

TEST_F(FullReport, LoadedGreeter) {
  dir.add("rp_greeter");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  container.loadService("rp::IGreeter");
  const auto greeter = bundleNamed("rp_greeter");
  const auto service = onlyServiceOf(greeter);

  EXPECT_EQ(container.getMicroServicesString(),
            "Bundles:\n" + bundleLine(greeter) + headerLines(greeter, "        ", " = ", greeterHeaders()) +
                "Manually loaded service types:\n    [rp::IGreeter]\nBundle services:\n    rp_greeter:\n" +
                serviceBlock(service, "               rp::IGreeter\n", greeterProperties(service)));
}

TEST_F(FullReport, AfterFilteredStartAndLoad) {
  dir.add("rp_greeter");
  dir.add("rp_two_faces");
  dir.add("rp_consumer");
  dir.add(longName);
  MicroServicesContainer container(context, dir.hostPath());
  const FilterTable linux = {{"os", {"linux", false}}};
  container.startBundles(linux);
  container.loadServices(linux);

  const auto greeter = bundleNamed("rp_greeter");
  const auto twoFaces = bundleNamed("rp_two_faces");
  const auto longNamed = bundleNamed(longName);
  ASSERT_EQ(bundleNamed("rp_consumer").GetState(), cppmicroservices::Bundle::STATE_INSTALLED);
  const auto greeting = onlyServiceOf(greeter);
  const auto twoFaced = onlyServiceOf(twoFaces);

  const KnownValues twoFacesProperties = {{"objectclass", "[rp::IGreeter,rp::IFarewell]"},
                                          {"service.id", serviceIdText(twoFaced)},
                                          {"service.scope", "singleton"},
                                          {"ax", "{relayStartupLoadFilters : [{os : windows}]}"}};
  const std::string greeterClass = "               rp::IGreeter\n";
  const std::string farewellClass = "               rp::IFarewell\n";

  // The report visits the recorded bundles in the registry's order; the two class lines of the
  // two-faced service come in its interface map's order.
  std::string bundlesPart = "Bundles:\n";
  std::string servicesPart[2] = {"Bundle services:\n", "Bundle services:\n"};
  const auto locations = container.listManuallyLoadedBundles();
  ASSERT_EQ(locations.size(), 3U);
  for (const auto& location : locations) {
    const auto bundles = context.GetBundles(location);
    ASSERT_EQ(bundles.size(), 1U);
    const auto& bundle = bundles.front();
    KnownValues headers = {{"bundle.symbolic_name", bundle.GetSymbolicName()}, {"bundle.activator", "1"}};
    if (bundle == greeter) {
      headers = greeterHeaders();
    }
    bundlesPart += bundleLine(bundle) + headerLines(bundle, "        ", " = ", headers);
    for (auto& part : servicesPart) {
      part += "    " + bundle.GetSymbolicName() + ":\n";
    }
    if (bundle == greeter) {
      for (auto& part : servicesPart) {
        part += serviceBlock(greeting, greeterClass, greeterProperties(greeting));
      }
    } else if (bundle == twoFaces) {
      servicesPart[0] += serviceBlock(twoFaced, greeterClass + farewellClass, twoFacesProperties);
      servicesPart[1] += serviceBlock(twoFaced, farewellClass + greeterClass, twoFacesProperties);
    } else {
      ASSERT_EQ(bundle, longNamed);
    }
  }
  const std::string heldPart = "Manually loaded service types:\n    [rp::IGreeter]\n";

  EXPECT_THAT(container.getMicroServicesString(),
              testing::AnyOf(testing::Eq(bundlesPart + heldPart + servicesPart[0]),
                             testing::Eq(bundlesPart + heldPart + servicesPart[1])));
}

} // namespace
} // namespace relay::test
