/*
 * Compares the container's complete report with literal text, so that a change in layout,
 * indentation or order shows up at once. One test covers a single loaded service, the other a
 * start and load narrowed by an os filter over four bundles. Each fetches the live service
 * references after loading and puts their ids in place of named placeholders before comparing.
 * Bundle ids stay literal, because the installation order fixes them.
 */
#include "report_fixture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;

// Has no service of its own, so in the report below it ends the service section as a bare name
// followed by a colon.
const std::string longName = "rp_bundle_with_a_symbolic_name_longer_than_forty_characters";

using FullReport = ReportTest;

// `text` with each placeholder replaced: service ids are counted across every framework of a
// process by the real framework, so they are the one part of these reports that is not fixed.
std::string withIds(std::string text, const std::vector<std::pair<std::string, std::string>>& ids) {
  for (const auto& [placeholder, id] : ids) {
    // The search resumes where the id was just written, not past it. This ends because ids are
    // plain numbers and cannot contain a placeholder; a replacement that did contain it would loop
    // for ever.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
      // A placeholder may occur several times: "<greeter>" stands in both the "Service id:" line
      // and the service.id property, and both take the same id.
      text.replace(at, placeholder.size(), id);
    }
  }
  return text;
}

TEST_F(FullReport, LoadedGreeter) {
  dir.add("rp_greeter");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  // Loading gives the report its "[rp::IGreeter]" line and makes system_bundle a user of the
  // service; starting the bundle alone does neither.
  container.loadService("rp::IGreeter");
  // Needs exactly one service on the bundle, since a single id is substituted for it.
  const auto service = onlyServiceOf(bundleNamed("rp_greeter"));

  // The order of headers and properties is part of the expectation, nested maps included, so the
  // test also depends on the iteration order of the framework's maps.
  EXPECT_EQ(
      container.getMicroServicesString(),
      withIds("Bundles:\n"
              "    rp_greeter, 1, ACTIVE\n"
              "        ax = {relayFilters : [{os : linux}], component : {name : rp_greeter_component}}\n"
              "        bundle.activator = 1\n"
              "        bundle.version = 1.0.0\n"
              "        bundle.symbolic_name = rp_greeter\n"
              "Manually loaded service types:\n"
              "    [rp::IGreeter]\n"
              "Bundle services:\n"
              "    rp_greeter:\n"
              "        Service id: <greeter>\n"
              "            Classes:\n"
              "               rp::IGreeter\n"
              "            Properties:\n"
              "                service.scope = singleton\n"
              "                service.id = <greeter>\n"
              "                objectclass = [rp::IGreeter]\n"
              "                ax = {relayStartupLoadFilters : [{os : linux}]}\n"
              "            Used by:\n"
              "                system_bundle\n",
              {{"<greeter>", serviceIdText(service)}}));
}

// The installer installs in file-name order, so the ids are fixed; the recorded bundles come in
// the registry's order for these three component names.
TEST_F(FullReport, AfterFilteredStartAndLoad) {
  // The order of these calls does not matter. Sorted by file name, the long name gets id 1,
  // rp_consumer 2, rp_greeter 3 and rp_two_faces 4, after the system bundle.
  dir.add("rp_greeter");
  dir.add("rp_two_faces");
  dir.add("rp_consumer");
  dir.add(longName);
  MicroServicesContainer container(context, dir.hostPath());
  const FilterTable linux = {{"os", {"linux", false}}};
  // The same table narrows both steps: first which bundles start, then which services are loaded.
  container.startBundles(linux);
  container.loadServices(linux);
  // Shows that the filter left rp_consumer out. It is installed with id 2 but never started, so it
  // is not recorded, and the report below goes from 4 and 3 to 1.
  ASSERT_EQ(bundleNamed("rp_consumer").GetState(), cppmicroservices::Bundle::STATE_INSTALLED);
  // The references are taken after the start, because a bundle's services exist only once its
  // activator has registered them.
  const auto greeting = onlyServiceOf(bundleNamed("rp_greeter"));
  const auto twoFaced = onlyServiceOf(bundleNamed("rp_two_faces"));

  // rp_two_faces registers one service under two interfaces, so both appear under one service id.
  // Only rp::IGreeter is expected among the loaded types, and system_bundle is expected as a user
  // of this service although its own load filter names windows.
  EXPECT_EQ(
      container.getMicroServicesString(),
      withIds("Bundles:\n"
              "    rp_two_faces, 4, ACTIVE\n"
              "        ax = {component : {name : rp_two_faces_component}}\n"
              "        bundle.activator = 1\n"
              "        bundle.symbolic_name = rp_two_faces\n"
              "    rp_greeter, 3, ACTIVE\n"
              "        ax = {relayFilters : [{os : linux}], component : {name : rp_greeter_component}}\n"
              "        bundle.activator = 1\n"
              "        bundle.version = 1.0.0\n"
              "        bundle.symbolic_name = rp_greeter\n"
              "    " +
                  longName +
                  ", 1, ACTIVE\n"
                  "        ax = {component : {name : rp_long_component}}\n"
                  "        bundle.activator = 1\n"
                  "        bundle.symbolic_name = " +
                  longName +
                  "\n"
                  "Manually loaded service types:\n"
                  "    [rp::IGreeter]\n"
                  "Bundle services:\n"
                  "    rp_two_faces:\n"
                  "        Service id: <two faces>\n"
                  "            Classes:\n"
                  "               rp::IGreeter\n"
                  "               rp::IFarewell\n"
                  "            Properties:\n"
                  "                service.scope = singleton\n"
                  "                service.id = <two faces>\n"
                  "                objectclass = [rp::IGreeter,rp::IFarewell]\n"
                  "                ax = {relayStartupLoadFilters : [{os : windows}]}\n"
                  "            Used by:\n"
                  "                system_bundle\n"
                  "    rp_greeter:\n"
                  "        Service id: <greeter>\n"
                  "            Classes:\n"
                  "               rp::IGreeter\n"
                  "            Properties:\n"
                  "                service.scope = singleton\n"
                  "                service.id = <greeter>\n"
                  "                objectclass = [rp::IGreeter]\n"
                  "                ax = {relayStartupLoadFilters : [{os : linux}]}\n"
                  "            Used by:\n"
                  "                system_bundle\n"
                  "    " +
                  longName + ":\n",
              {{"<greeter>", serviceIdText(greeting)}, {"<two faces>", serviceIdText(twoFaced)}}));
}

} // namespace
} // namespace relay::test
