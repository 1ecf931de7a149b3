/*
 * Compares the text that MicroServicesContainer's print functions write, to a stream and to the
 * console, with strings assembled here. A test puts its bundles in the fixture's directory,
 * constructs the container on it, usually starts them, and takes the reference of the service
 * under test. The expected text is then built from that reference, because the framework assigns
 * the service id at run time. What a report says about users depends on what was loaded before it,
 * so the order of loading, starting and printing is part of each case.
 */
#include "report_fixture.h"
#include "support/console_capture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using testing::AnyOf;
using testing::Eq;
using testing::UnorderedElementsAre;

// Serves both as the bundle to add and as the name expected in the listing. At 59 characters, it
// would show up any shortening or fixed column width.
const std::string longName = "rp_bundle_with_a_symbolic_name_longer_than_forty_characters";

// The stream block of one service, with the given class lines and users.
std::string streamBlock(const cppmicroservices::ServiceReferenceU& reference, const std::string& classLines,
                        const KnownValues& properties, const std::vector<std::string>& users) {
  // classLines must arrive indented and ended with a newline, since it is pasted in unchanged
  // between the two headings.
  std::string block = "        Service id: " + serviceIdText(reference) + "\n            Classes:\n" +
                      classLines + "            Properties:\n" +
                      propertyLines(reference, "                ", " = ", properties) +
                      "            Used by:\n";
  // Users keep the order given. With none, the block ends at its "Used by:" heading, which is
  // written all the same.
  for (const auto& user : users) {
    block += "                " + user + "\n";
  }
  return block;
}

// The console block of one service as printService writes it.
std::string consoleBlock(const cppmicroservices::ServiceReferenceU& reference, const std::string& usersPart,
                         const KnownValues& properties) {
  // usersPart follows the id directly, so it brings its own leading space: id 7 with " (unused)"
  // gives "Service: 7 (unused)".
  return "Service: " + serviceIdText(reference) + usersPart + "\n" +
         propertyLines(reference, "  ", ": ", properties);
}

// The objectclass value has a fixed order here, IGreeter before IFarewell, and the console check
// on this service relies on the same order.
KnownValues twoFacesProperties(const cppmicroservices::ServiceReferenceU& reference) {
  return {{"objectclass", "[rp::IGreeter,rp::IFarewell]"},
          {"service.id", serviceIdText(reference)},
          {"service.scope", "singleton"},
          {"ax", "{relayStartupLoadFilters : [{os : windows}]}"}};
}

// Every test's bundle directory holds rp_greeter.
class ServiceReports : public ReportTest {
protected:
  // The base set-up goes first because the next line already uses the fixture's directory.
  void SetUp() override {
    ReportTest::SetUp();
    greeterLocation = dir.add("rp_greeter");
  }

  // What dir.add returned for rp_greeter; printBundleServices takes it as an alternative to the
  // Bundle object.
  std::string greeterLocation;
};

// Nothing is started or loaded, so rp_greeter is only a file in the directory and is not listed.
// Both headings are still written.
TEST_F(ServiceReports, EmptyContainerStreamListing) {
  MicroServicesContainer container(context, dir.hostPath());
  std::stringstream out;
  container.printAllServices(out);
  EXPECT_EQ(out.str(), "Manually loaded service types:\nBundle services:\n");
}

// Loading the service by name makes the container's own bundle, system_bundle, a user of it, so
// each report below has to name that user. Each report gets a stream or capture of its own, which
// keeps its text apart from the others.
TEST_F(ServiceReports, LoadedGreeterInEveryReport) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  container.loadService("rp::IGreeter");
  const auto greeter = bundleNamed("rp_greeter");
  auto service = onlyServiceOf(greeter);
  const auto properties = greeterProperties(service);

  {
    std::stringstream out;
    container.printAllServices(out);
    EXPECT_EQ(out.str(),
              "Manually loaded service types:\n    [rp::IGreeter]\nBundle services:\n    rp_greeter:\n" +
                  streamBlock(service, "               rp::IGreeter\n", properties, {"system_bundle"}));
  }
  {
    // The console heading has a space after its colon and the stream heading has none. The names
    // below it also differ: bare here, in brackets in the stream.
    std::string expected = "Manually loaded service types: \n  rp::IGreeter\n";
    // The console names each bundle of the context, in GetBundles order, even one without
    // services; the stream listing above names rp_greeter alone.
    for (const auto& bundle : context.GetBundles()) {
      expected += bundle.GetSymbolicName() + ":\n";
      if (bundle == greeter) {
        expected += "  Service: [rp::IGreeter] (used by: system_bundle)\n";
      }
    }
    ConsoleCapture console;
    container.printAllServices();
    EXPECT_EQ(console.text(), expected);
    // Flush positions are compared too, so output with the right text fails if its lines are not
    // flushed as they end.
    EXPECT_EQ(console.flushes(), lineEnds(expected));
  }
  {
    ConsoleCapture console;
    // The second argument is the indent in spaces: 4 puts four before "Service:", and 0 in a later
    // test puts none.
    container.printBundleServices(greeterLocation, 4);
    EXPECT_EQ(console.text(), "    Service: [rp::IGreeter] (used by: system_bundle)\n");
    EXPECT_EQ(console.flushes(), lineEnds(console.text()));
  }
  {
    ConsoleCapture console;
    container.printServiceProperties("rp::IGreeter");
    const auto expected = consoleBlock(service, " (used by: system_bundle)", properties);
    EXPECT_EQ(console.text(), expected);
    EXPECT_EQ(console.flushes(), lineEnds(expected));
  }
  {
    ConsoleCapture console;
    container.printService(service);
    EXPECT_EQ(console.text(), consoleBlock(service, " (used by: system_bundle)", properties));
  }
}

TEST_F(ServiceReports, UnusedService) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const auto greeter = bundleNamed("rp_greeter");
  auto service = onlyServiceOf(greeter);
  // The cases below only mean something while nobody uses the service, so the test stops here if
  // starting the bundle already made a user.
  ASSERT_TRUE(service.GetUsingBundles().empty());

  {
    ConsoleCapture console;
    // One capture collects both forms, by bundle and by location, hence the same line twice. This
    // report leaves an unused service without a suffix, where printService writes " (unused)".
    container.printBundleServices(greeter, 0);
    container.printBundleServices(greeterLocation, 0);
    EXPECT_EQ(console.text(), "Service: [rp::IGreeter]\nService: [rp::IGreeter]\n");
  }
  {
    ConsoleCapture console;
    container.printService(service);
    EXPECT_EQ(console.text(), consoleBlock(service, " (unused)", greeterProperties(service)));
  }
  {
    // The stream block obtains the service while it writes, so the container's own bundle is a user then.
    std::stringstream out;
    container.printService(out, service);
    EXPECT_EQ(out.str(), streamBlock(service, "               rp::IGreeter\n", greeterProperties(service),
                                     {"system_bundle"}));
    EXPECT_TRUE(service.GetUsingBundles().empty()) << "the report kept the service it obtained";
  }
  {
    std::stringstream out;
    container.printAllServices(out);
    // No name is listed as loaded, yet system_bundle appears as a user: that entry comes from the
    // report obtaining the service, not from a load.
    EXPECT_EQ(out.str(), "Manually loaded service types:\nBundle services:\n    rp_greeter:\n" +
                             streamBlock(service, "               rp::IGreeter\n", greeterProperties(service),
                                         {"system_bundle"}));
  }
}

TEST_F(ServiceReports, SeveralUsersAreJoinedInTheFrameworksOrder) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  container.loadService("rp::IGreeter");
  installDirectly("rp_consumer").Start();
  const auto greeter = bundleNamed("rp_greeter");
  auto service = onlyServiceOf(greeter);
  // The order is read from the framework, not assumed; the check that follows accepts either order
  // but requires exactly two names, which makes users[0] and users[1] valid.
  const auto users = userNames(service);
  ASSERT_THAT(users, UnorderedElementsAre("system_bundle", "rp_consumer"));
  // With system_bundle first this gives " (used by: system_bundle, rp_consumer)".
  const std::string usedBy = " (used by: " + users[0] + ", " + users[1] + ")";

  {
    ConsoleCapture console;
    container.printBundleServices(greeter, 2);
    EXPECT_EQ(console.text(), "  Service: [rp::IGreeter]" + usedBy + "\n");
  }
  {
    ConsoleCapture console;
    container.printService(service);
    EXPECT_EQ(console.text(), consoleBlock(service, usedBy, greeterProperties(service)));
  }
  {
    std::stringstream out;
    container.printService(out, service);
    // The container's bundle already holds the service, so obtaining it for the report adds no
    // third user.
    EXPECT_EQ(out.str(),
              streamBlock(service, "               rp::IGreeter\n", greeterProperties(service), users));
  }
}

TEST_F(ServiceReports, ServiceUnderTwoInterfacesHasTwoClassLines) {
  dir.add("rp_two_faces");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  auto service = onlyServiceOf(bundleNamed("rp_two_faces"));
  const auto properties = twoFacesProperties(service);

  std::stringstream out;
  container.printService(out, service);

  const std::string greeter = "               rp::IGreeter\n";
  const std::string farewell = "               rp::IFarewell\n";
  // The two class lines may come in either order, so both are accepted; the rest of the block must
  // match exactly.
  EXPECT_THAT(out.str(), AnyOf(Eq(streamBlock(service, greeter + farewell, properties, {"system_bundle"})),
                               Eq(streamBlock(service, farewell + greeter, properties, {"system_bundle"}))));

  ConsoleCapture console;
  // The line has no user suffix because the stream report has already given back the service it
  // obtained.
  container.printBundleServices(bundleNamed("rp_two_faces"), 1);
  EXPECT_EQ(console.text(), " Service: [rp::IGreeter,rp::IFarewell]\n");
}

// A factory's service that the container's bundle does not use is not obtained for the report,
// which would make an object: its class lines come from its registration, without the factory
// marker, and the report adds no user. A factory that hands out nothing is never asked.
TEST_F(ServiceReports, FactoryServiceNotObtainedIsListedFromItsRegistration) {
  dir.add("rp_null_factory");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  auto service = onlyServiceOf(bundleNamed("rp_null_factory"));

  std::stringstream out;
  container.printService(out, service);

  // The factory marker stays in the objectclass property although the class lines omit it, and
  // "Used by:" has nothing under it.
  EXPECT_EQ(out.str(), "        Service id: " + serviceIdText(service) +
                           "\n            Classes:\n               rp::IGreeter\n            Properties:\n" +
                           propertyLines(service, "                ", " = ",
                                         {{"service.id", serviceIdText(service)},
                                          {"service.scope", "bundle"},
                                          {"objectclass", "[org.cppmicroservices.factory,rp::IGreeter]"}}) +
                           "            Used by:\n");
  EXPECT_TRUE(service.GetUsingBundles().empty());
}

TEST_F(ServiceReports, ServiceHeldUnderTwoNames) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const auto greeter = bundleNamed("rp_greeter");
  auto service = onlyServiceOf(greeter);
  // The second name is the service's own id filter, so both loads reach the same service.
  const std::string byId = serviceIdFilter(service);
  container.loadService("rp::IGreeter");
  container.loadService(byId);

  std::stringstream out;
  container.printAllServices(out);
  // The loaded section has one line per name held, each showing the service's interfaces, so the
  // same line appears twice. The bundle section lists the service once.
  EXPECT_EQ(out.str(), "Manually loaded service types:\n    [rp::IGreeter]\n    [rp::IGreeter]\nBundle "
                       "services:\n    rp_greeter:\n" +
                           streamBlock(service, "               rp::IGreeter\n", greeterProperties(service),
                                       {"system_bundle"}));

  ConsoleCapture console;
  container.printAllServices();
  // The console shows the names themselves, and the id filter comes first although it was loaded
  // second: the listing does not follow load order.
  EXPECT_THAT(console.text(),
              testing::StartsWith("Manually loaded service types: \n  " + byId + "\n  rp::IGreeter\n"));
}

TEST_F(ServiceReports, ConsoleListingNamesBundlesWithoutServices) {
  dir.add(longName);
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const auto greeter = bundleNamed("rp_greeter");

  std::string expected = "Manually loaded service types: \n";
  for (const auto& bundle : context.GetBundles()) {
    expected += bundle.GetSymbolicName() + ":\n";
    if (bundle == greeter) {
      expected += "  Service: [rp::IGreeter]\n";
    }
  }
  ConsoleCapture console;
  container.printAllServices();
  EXPECT_EQ(console.text(), expected);
  // The expected text is built from GetBundles and would match even if the long-named bundle were
  // absent. This check proves it is there, with its full name on a line of its own.
  EXPECT_THAT(console.text(), testing::HasSubstr("\n" + longName + ":\n"));
}

// An unknown location or interface is neither an error nor a reason for a heading or blank line;
// not even a flush may happen.
TEST_F(ServiceReports, NamesThatMatchNothingWriteNothing) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();

  ConsoleCapture console;
  container.printBundleServices((dir.path() / "nothing_here.so").string(), 2);
  container.printBundleServices("", 2);
  container.printServiceProperties("rp::INothing");
  EXPECT_EQ(console.text(), "");
  EXPECT_TRUE(console.flushes().empty());
}

TEST_F(ServiceReports, EmptyInterfaceNameListsEveryService) {
  dir.add("rp_two_faces");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const auto greeter = onlyServiceOf(bundleNamed("rp_greeter"));
  const auto twoFaces = onlyServiceOf(bundleNamed("rp_two_faces"));
  // Only the greeter is loaded, so the two services differ in their user suffix and a mix-up
  // between them would show.
  container.loadService(serviceIdFilter(greeter));

  const auto all = context.GetServiceReferences("", "");
  // Two references in all means no further service is registered that the loop below could not
  // describe.
  ASSERT_EQ(all.size(), 2U);
  std::string expected;
  for (const auto& reference : all) {
    if (reference == greeter) {
      expected += consoleBlock(reference, " (used by: system_bundle)", greeterProperties(reference));
    } else {
      ASSERT_EQ(reference, twoFaces);
      expected += consoleBlock(reference, " (unused)", twoFacesProperties(reference));
    }
  }

  ConsoleCapture console;
  container.printServiceProperties("");
  EXPECT_EQ(console.text(), expected);
}

// A reference whose service has gone is still written, from what it answers: no classes, since
// nothing can be obtained, and no users.
TEST_F(ServiceReports, ReferenceToAServiceThatHasGoneIsWrittenWithoutClassesOrUsers) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  auto greeter = bundleNamed("rp_greeter");
  // The reference has to be taken while the bundle runs, because stopping it withdraws the
  // service. The reference then tests false, but its id and properties can still be read, and the
  // expected blocks are built from them.
  auto service = onlyServiceOf(greeter);
  greeter.Stop();
  ASSERT_FALSE(service);

  std::stringstream out;
  container.printService(out, service);
  EXPECT_EQ(out.str(), streamBlock(service, "", greeterProperties(service), {}));
  ConsoleCapture console;
  container.printService(service);
  EXPECT_EQ(console.text(), consoleBlock(service, " (unused)", greeterProperties(service)));
}

// A reference that names no service is refused before a line is written, by both forms.
TEST_F(ServiceReports, ReferenceToNoServiceIsRefusedBeforeAnythingIsWritten) {
  MicroServicesContainer container(context, dir.hostPath());
  // A default-constructed reference tests false, just like one whose service has gone, yet that
  // one is printed and this one refused. A plain truth test in the print functions could not tell
  // the two cases apart.
  cppmicroservices::ServiceReferenceU none;
  std::stringstream out;
  // Text already in the stream shows that a refused call neither adds to it nor clears it.
  out << "before\n";
  ConsoleCapture console;
  // Returns the message so that one comparison covers both the exception type and its text.
  // Another exception type escapes and fails the test, and a call that returns normally yields
  // "nothing thrown", which matches neither expectation.
  const auto refusedWith = [](const auto& call) {
    try {
      call();
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("nothing thrown");
  };

  EXPECT_EQ(refusedWith([&] { container.printService(out, none); }),
            "printService: the service reference is invalid");
  EXPECT_EQ(refusedWith([&] { container.printService(none); }),
            "printService: the service reference is invalid");
  EXPECT_EQ(out.str(), "before\n");
  EXPECT_EQ(console.text(), "");
}

} // namespace
} // namespace relay::test
