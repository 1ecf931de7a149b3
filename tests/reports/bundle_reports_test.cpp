/*
 * Checks the text that the container's reports write about bundles, to a given stream and to the
 * console, and the points at which the console reports flush. Tests put bundles in a directory,
 * start them through the container and build the expected text from live bundle ids and header
 * values. The stream listing covers the bundles the container has recorded, while the console
 * table covers those of the whole framework. Console tests create the capture after the set-up, so
 * it holds the report alone.
 */
#include "report_fixture.h"
#include "support/console_capture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;

// At 59 characters it overflows the 40-wide name column, so it shows that a long name is neither
// cut nor padded.
const std::string longName = "rp_bundle_with_a_symbolic_name_longer_than_forty_characters";

using BundleReports = ReportTest;

TEST_F(BundleReports, EmptyContainerWritesOnlyTitles) {
  MicroServicesContainer container(context, dir.hostPath());

  std::stringstream bundles;
  // Text already in the stream must survive, which shows that the report appends to it.
  bundles << "before\n";
  container.printAllBundles(bundles);
  EXPECT_EQ(bundles.str(), "before\nBundles:\n");

  EXPECT_EQ(container.getMicroServicesString(),
            "Bundles:\nManually loaded service types:\nBundle services:\n");
}

TEST_F(BundleReports, StreamListingShowsRecordedBundleWithEveryHeader) {
  dir.add("rp_greeter");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const auto greeter = bundleNamed("rp_greeter");

  std::stringstream out;
  container.printAllBundles(out);

  // The 8-space indent and " = " belong to the stream format; the console reports use 2 spaces and
  // ": ".
  const std::string headers = headerLines(greeter, "        ", " = ", greeterHeaders());
  EXPECT_EQ(out.str(),
            "Bundles:\n    rp_greeter, " + std::to_string(greeter.GetBundleId()) + ", ACTIVE\n" + headers);
  // Spells one header line out in full, so the layout is also checked without the helper that
  // built the expected text.
  EXPECT_THAT(out.str(), testing::HasSubstr("\n        bundle.symbolic_name = rp_greeter\n"));
}

TEST_F(BundleReports, StreamListingRepeatsALocationRecordedUnderTwoNames) {
  const auto location = dir.add("rp_greeter");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  // Starting the same bundle again by its file name adds a second record with an equal location.
  // The assertion below confirms this before the report is read.
  container.startBundle(std::filesystem::path(location).filename().string());
  ASSERT_EQ(container.listManuallyLoadedBundles(), (std::vector<std::string>{location, location}));
  const auto greeter = bundleNamed("rp_greeter");

  std::stringstream out;
  container.printAllBundles(out);

  const std::string block = "    rp_greeter, " + std::to_string(greeter.GetBundleId()) + ", ACTIVE\n" +
                            headerLines(greeter, "        ", " = ", greeterHeaders());
  // The listing goes by record and not by bundle, so one bundle gives two equal blocks.
  EXPECT_EQ(out.str(), "Bundles:\n" + block + block);
}

TEST_F(BundleReports, ConsoleTableListsEveryFrameworkBundleAndFlushesRowsButNotTheRule) {
  dir.add("rp_greeter");
  dir.add(longName);
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  // Installed past the container and never started, so it is unrecorded and stays INSTALLED. Its
  // row proves that the table reads the framework.
  installDirectly("rp_consumer");

  // The titles take 7 + 33 + 10 + 36 + 13 = 99 characters, so the line break sits at offset 99, as
  // asserted below.
  std::string expected = " Id  | " + std::string(33, ' ') + "Library | " + std::string(36, ' ') +
                         "Name | Status\n" + std::string(90, '-') + "\n";
  ASSERT_EQ(expected.find('\n'), 99U);
  const KnownValues states = {{"system_bundle", "ACTIVE"},
                              {"rp_greeter", "ACTIVE"},
                              {longName, "ACTIVE"},
                              {"rp_consumer", "INSTALLED"}};
  const auto bundles = context.GetBundles();
  // Equal sizes rule out a bundle missing from the framework; one that is not in the map would
  // make states.at throw in the loop.
  ASSERT_EQ(bundles.size(), states.size());
  for (const auto& bundle : bundles) {
    expected += rightAligned(std::to_string(bundle.GetBundleId()), 4) + " | " +
                rightAligned(bundle.GetSymbolicName(), 40) + " | " + states.at(bundle.GetSymbolicName()) +
                "\n";
  }

  ConsoleCapture console;
  container.printAllBundles();

  EXPECT_EQ(console.text(), expected);
  auto flushes = lineEnds(expected);
  // Entry 1 is the end of the dashed rule, the one line written without a flush. The title line
  // ends at 100 and the rule at 100 + 91 = 191, so 191 is dropped and the row ends stay.
  flushes.erase(flushes.begin() + 1);
  EXPECT_EQ(console.flushes(), flushes);
  EXPECT_THAT(console.text(), testing::HasSubstr(" | " + longName + " | ACTIVE\n"));
}

TEST_F(BundleReports, BundlePropertiesOfABundleUsingNoService) {
  const auto location = dir.add("rp_greeter");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const auto greeter = bundleNamed("rp_greeter");

  ConsoleCapture console;
  container.printBundleProperties(location);

  // The id field is 3 wide here, against 4 in the table: bundle 1 is written as "  1 | rp_greeter
  // | ACTIVE".
  const std::string expected = rightAligned(std::to_string(greeter.GetBundleId()), 3) +
                               " | rp_greeter | ACTIVE\nNo services in use.\nProperties:\n" +
                               headerLines(greeter, "  ", ": ", greeterHeaders());
  EXPECT_EQ(console.text(), expected);
  EXPECT_EQ(console.flushes(), lineEnds(expected));
}

TEST_F(BundleReports, BundlePropertiesListTheServicesInUse) {
  dir.add("rp_greeter");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  auto consumer = installDirectly("rp_consumer");
  // Starting the consumer is what makes it a user of the greeter's service. The container loads
  // nothing in this test, so the expected user list names rp_consumer alone.
  consumer.Start();
  const auto service = onlyServiceOf(bundleNamed("rp_greeter"));

  ConsoleCapture console;
  // The container never recorded this bundle, yet its location is enough to find it in the
  // framework.
  container.printBundleProperties(consumer.GetLocation());

  const std::string expected =
      rightAligned(std::to_string(consumer.GetBundleId()), 3) +
      " | rp_consumer | ACTIVE\nServices in use:\nService: " + serviceIdText(service) +
      " (used by: rp_consumer)\n" + propertyLines(service, "  ", ": ", greeterProperties(service)) +
      "Properties:\n" + headerLines(consumer, "  ", ": ", {{"bundle.symbolic_name", "rp_consumer"}});
  EXPECT_EQ(console.text(), expected);
  EXPECT_EQ(console.flushes(), lineEnds(expected));
}

TEST_F(BundleReports, BundlePropertiesOfAnUnknownLocationWriteNothing) {
  dir.add("rp_greeter");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();

  ConsoleCapture console;
  // A started bundle is present, so the silence comes from the location not matching and not from
  // an empty framework.
  container.printBundleProperties((dir.path() / "nothing_here.so").string());
  container.printBundleProperties("");

  EXPECT_EQ(console.text(), "");
  EXPECT_TRUE(console.flushes().empty());
}

TEST_F(BundleReports, BundleWithoutServicesAndALongName) {
  dir.add(longName);
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const auto bundle = bundleNamed(longName);

  // A recorded bundle that registers no service still gets its own line, with nothing below it,
  // under "Bundle services:".
  const std::string expected = "Bundles:\n    " + longName + ", " + std::to_string(bundle.GetBundleId()) +
                               ", ACTIVE\n" +
                               headerLines(bundle, "        ", " = ", {{"bundle.symbolic_name", longName}}) +
                               "Manually loaded service types:\nBundle services:\n    " + longName + ":\n";
  EXPECT_EQ(container.getMicroServicesString(), expected);
}

} // namespace
} // namespace relay::test
