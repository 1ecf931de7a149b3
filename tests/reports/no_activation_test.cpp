/*
 * Runs each way of reporting on a container's services against a service whose objects come from a
 * factory, and checks by a counter that no report makes an object. A table wraps each report in a
 * call that returns its text, so one loop body can run them all. The test goes through the table
 * twice, before and after the container loads the service, and the counter must stay at 0 and then
 * at 1.
 */
#include "report_fixture.h"
#include "support/console_capture.h"

#include <test_interfaces/sv_factory_script.h>
#include <test_interfaces/sv_services.h>

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/inspection.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts the objects sv_flaky_factory makes: it asks the script once per object.
class CountingScript final : public test_interfaces::SvFactoryScript {
public:
  std::string next() override {
    ++made;
    return "serve";
  }
  std::atomic<int> made{0};
};

struct ReportCall {
  const char* label;
  std::function<std::string(MicroServicesContainer&, const cppmicroservices::ServiceReferenceU&)> write;
};

// The returned text is copied out before `capture` is destroyed, which then gives std::cout its
// own buffer back, also when `write` throws.
std::string console(const std::function<void()>& write) {
  const ConsoleCapture capture;
  write();
  return capture.text();
}

const std::vector<ReportCall> reportCalls{
    {"getMicroServicesString",
     [](MicroServicesContainer& c, const auto&) { return c.getMicroServicesString(); }},
    {"printAllServices to a stream",
     [](MicroServicesContainer& c, const auto&) {
       std::stringstream out;
       c.printAllServices(out);
       return out.str();
     }},
    {"printService to a stream",
     [](MicroServicesContainer& c, const cppmicroservices::ServiceReferenceU& service) {
       std::stringstream out;
       c.printService(out, service);
       return out.str();
     }},
    {"printAllServices to the console",
     [](MicroServicesContainer& c, const auto&) {
       // The const view leaves only const overloads to choose from.
       return console([&] { std::as_const(c).printAllServices(); });
     }},
    {"printServiceProperties",
     [](MicroServicesContainer& c, const auto&) {
       return console([&] { c.printServiceProperties("test_interfaces::SvAlpha"); });
     }},
    {"snapshot", [](MicroServicesContainer& c, const auto&) { return toJson(takeSnapshot(c, {})); }},
    {"held listing",
     [](MicroServicesContainer& c, const auto&) {
       // Stays empty while the container holds nothing, which the first pass of the test has to
       // allow for.
       std::string text;
       for (const auto& held : c.listManuallyLoadedServices()) {
         text += held + "\n";
       }
       return text;
     }},
};

// A report changes nothing that runs: a factory's service that nobody obtained is listed from its
// registration, so the factory makes no object; once the container holds it, the report reads
// the container's own object, and the factory is still not asked again.
TEST_F(ReportTest, ReportsMakeNoObjectOfAFactoryService) {
  const auto script = std::make_shared<CountingScript>();
  context.RegisterService<test_interfaces::SvFactoryScript>(script);
  dir.add("sv_flaky_factory");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const auto service = onlyServiceOf(bundleNamed("sv_flaky_factory"));

  for (const auto& call : reportCalls) {
    SCOPED_TRACE(call.label);
    const std::string text = call.write(container, service);
    EXPECT_EQ(script->made.load(), 0);
    // Nothing is loaded yet, so the held listing has no line that could name the service; the
    // other reports must list it even so.
    if (std::string(call.label) != "held listing") {
      EXPECT_THAT(text, HasSubstr("test_interfaces::SvAlpha"));
    }
  }
  std::stringstream block;
  container.printService(block, service);
  // The match runs from one heading to the next, so an extra line between the class and the
  // properties would fail it.
  EXPECT_THAT(block.str(),
              HasSubstr("Classes:\n               test_interfaces::SvAlpha\n            Properties:"));
  // No bundle was left using the service, so the load below is what has to make the first object.
  EXPECT_TRUE(service.GetUsingBundles().empty());

  container.loadService("test_interfaces::SvAlpha");
  // Stops the test here on any other count, since the second pass compares with exactly 1.
  ASSERT_EQ(script->made.load(), 1);
  for (const auto& call : reportCalls) {
    SCOPED_TRACE(call.label);
    const std::string text = call.write(container, service);
    EXPECT_EQ(script->made.load(), 1);
    EXPECT_THAT(text, HasSubstr("test_interfaces::SvAlpha"));
  }
  EXPECT_THAT(container.listManuallyLoadedServices(), ::testing::ElementsAre("[test_interfaces::SvAlpha]"));
  const std::string consoleListing = console([&] { std::as_const(container).printAllServices(); });
  EXPECT_THAT(consoleListing, HasSubstr("Service: [test_interfaces::SvAlpha]"));
  EXPECT_THAT(consoleListing, Not(HasSubstr("Service: [org.cppmicroservices.factory")));
}

} // namespace
} // namespace relay::test
