/*
 * Starts a directory of bundles, with a provider and a user of declarative services components,
 * and checks what restarts, reports, listings and the dependency graph make of them. The tests go
 * through startEverything, which returns once the greeter and the three users are registered, and
 * then compare what the container holds with what the framework has registered. A table of restart
 * forms feeds the parameterized test, and a table of report calls is walked twice inside one test.
 * After a restart or a configuration change the tests poll with waitUntil, because the runtime
 * registers and binds components again in its own time.
 */
#include "ds_fixture.h"
#include "support/console_capture.h"
#include "support/framework_queries.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/bundle_actions.h>
#include <relay/us_container/held_services.h>
#include <relay/us_container/inspection.h>

#include <cppmicroservices/Constants.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* greeterName = "demo::IGreeter";
constexpr const char* userName = "demo::IUser";
constexpr const char* farewellName = "demo::IFarewell";
constexpr const char* lazyComponent = "demo::farewell::lazy";

class DsScenario : public DsTest {
protected:
  /// The extenders, the provider and the user in the directory, started by the container (or by
  /// a watcher's first pass), with every component's service registered.
  void startEverything(bool watched = false) {
    linkExtenders();
    dir.add("ds_provider");
    dir.add("ds_user");
    if (watched) {
      us_container::WatchOptions options;
      options.polling = true;
      watcher = std::make_unique<us_container::DirectoryWatcher>(dirContainer(), options);
      watcher->start();
    } else {
      dirContainer().startAllBundles();
    }
    // A failed ASSERT leaves only this helper, so the calling test goes on to its next statement.
    // One greeter and three users is the full count, which the restart test waits for again later.
    ASSERT_TRUE(waitUntil([&] { return registered(greeterName) == 1 && registered(userName) == 3; }));
  }

  /// What the held user of that kind says; "not held" when the container holds none.
  std::string heldUserSays(const std::string& kind) {
    // Gives text in every case instead of asserting, so that it can be polled by waitUntil while
    // the users are being bound again. The reference is tested before its property is read, and
    // the first user of the wanted kind decides the answer.
    for (const auto& held : us_container::heldServices(dirContainer(), userName)) {
      if (held.reference && held.reference.GetProperty("kind").ToString() == kind) {
        // The one held service goes in as a list of its own, so the result has one user or none;
        // none reads the same as no held user of that kind.
        const auto users = us_container::detail::objectsAs<demo::IUser>({held});
        return users.empty() ? "not held" : users.front()->greeting();
      }
    }
    return "not held";
  }

  /// What the one held greeter says.
  std::string heldGreeterSays() {
    const auto greeters = us_container::heldServicesAs<demo::IGreeter>(dirContainer(), greeterName);
    // A count other than one becomes part of the text: two held greeters give "held 2", which
    // fails the check for "hello #" and shows the count in the failure message.
    return greeters.size() == 1 ? greeters.front()->greet() : "held " + std::to_string(greeters.size());
  }

  // The watcher was built on the directory's container, so it is stopped and destroyed before the
  // base class takes down what it works on.
  void TearDown() override {
    if (watcher) {
      watcher->stop();
      watcher.reset();
    }
    DsTest::TearDown();
  }

  // Null unless startEverything was asked for a watched start.
  std::unique_ptr<us_container::DirectoryWatcher> watcher;
};

// One way to restart the provider. The label becomes part of the test's name, so it must be unique
// in the table and made of letters, digits and underscores; watched picks how startEverything
// starts the bundles.
struct RestartForm {
  const char* label;
  bool watched;
  std::function<void(MicroServicesContainer&, cppmicroservices::BundleContext)> restart;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a parameter instead
// of the bytes of the struct.
void PrintTo(const RestartForm& form, std::ostream* out) {
  *out << form.label;
}

// The forms by name pass "greetings", while the forms by id first look the bundle up by its
// symbolic name, ds_provider. A new form only has to end with the provider active again and the
// new greeter held, as the test body is the same for each.
const std::vector<RestartForm> restartForms{
    {"restartBundleByComponentName", false,
     [](MicroServicesContainer& c, cppmicroservices::BundleContext) { c.restartBundle("greetings"); }},
    {"reload", false, [](MicroServicesContainer& c, cppmicroservices::BundleContext) { c.reload(); }},
    {"stopThenStartByComponentName", false,
     [](MicroServicesContainer& c, cppmicroservices::BundleContext) {
       c.stopBundle("greetings");
       c.startBundle("greetings");
       // This form asks for both services again itself. The other forms add no load of their own,
       // so there the calls under test must bring the new greeter back into the container.
       c.loadServices(std::vector<std::string>{greeterName, userName});
     }},
    {"restartBundleOfAWatchedFile", true,
     [](MicroServicesContainer& c, cppmicroservices::BundleContext) { c.restartBundle("greetings"); }},
    {"restartBundleByIdOfAWatchedFile", true,
     [](MicroServicesContainer& c, cppmicroservices::BundleContext context) {
       const long id = onlyOne(bundlesNamed(context, "ds_provider"), "the provider").GetBundleId();
       EXPECT_TRUE(us_container::restartBundleById(c, id).ok);
     }},
    {"stopThenStartByIdOfAWatchedFile", true,
     [](MicroServicesContainer& c, cppmicroservices::BundleContext context) {
       // The id is read once, before the stop, and has to serve for the start as well.
       const long id = onlyOne(bundlesNamed(context, "ds_provider"), "the provider").GetBundleId();
       EXPECT_TRUE(us_container::stopBundleById(c, id).ok);
       EXPECT_TRUE(us_container::startBundleById(c, id).ok);
     }},
    {"restartBundleByIdOfAnUnwatchedFile", false,
     [](MicroServicesContainer& c, cppmicroservices::BundleContext context) {
       const long id = onlyOne(bundlesNamed(context, "ds_provider"), "the provider").GetBundleId();
       EXPECT_TRUE(us_container::restartBundleById(c, id).ok);
     }},
};

class DsRestart : public DsScenario, public ::testing::WithParamInterface<RestartForm> {};

// A restart of the provider gives back the old greeter and holds the new one; the runtime binds
// the users again. The provider comes back from a location never loaded before, so that the
// runtime's components find their bundle context afterwards: a configuration change then
// replaces the greeter (it has no Modified method) without a crash, and the users follow it.
TEST_P(DsRestart, GivesBackOldObjectsHoldsNewAndSurvivesAConfigurationChange) {
  startEverything(GetParam().watched);
  MicroServicesContainer& container = dirContainer();
  container.loadService(greeterName);
  container.loadService(userName);
  // The reference is kept across the restart, so that the container can be asked afterwards
  // whether it still holds this very registration.
  const auto oldGreeter = onlyOne(context.GetServiceReferences(greeterName), "the greeter before");
  const std::string oldLocation = onlyOne(bundlesNamed(context, "ds_provider"), "the provider").GetLocation();
  const std::string firstWords = heldGreeterSays();
  ASSERT_THAT(firstWords, StartsWith("hello #"));
  // The dynamic user must already repeat the held greeter before the restart; otherwise its later
  // agreement with the new greeter would not show that it was bound again.
  ASSERT_TRUE(waitUntil([&] { return heldUserSays("dynamic") == firstWords; }));

  GetParam().restart(container, context);

  ASSERT_TRUE(waitUntil([&] { return registered(greeterName) == 1 && registered(userName) == 3; }));
  const auto provider = onlyOne(bundlesNamed(context, "ds_provider"), "the provider after");
  EXPECT_EQ(provider.GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_NE(provider.GetLocation(), oldLocation);
  EXPECT_FALSE(heldByContainer(context, oldGreeter));
  const auto newGreeter = onlyOne(context.GetServiceReferences(greeterName), "the greeter after");
  EXPECT_TRUE(heldByContainer(context, newGreeter));
  const std::string restartedWords = heldGreeterSays();
  EXPECT_THAT(restartedWords, StartsWith("hello #"));
  // Both texts begin with "hello #", so the difference lies in what follows the prefix and tells
  // the new greeter object from the old one.
  EXPECT_NE(restartedWords, firstWords);
  EXPECT_TRUE(waitUntil([&] { return heldUserSays("dynamic") == restartedWords; }));

  configureGreeting("hi");
  EXPECT_TRUE(waitUntil([&] {
    const auto references = context.GetServiceReferences(greeterName);
    // While the greeter is being replaced there may be no reference or more than one, so the size
    // is tested first and front() is never called on an empty list.
    return references.size() == 1 && !(references.front() == newGreeter);
  }));
  // rfind with position 0 looks at the start of the text only, so this asks whether it begins with
  // "hi #". A user that is not held for a moment fails the test and is polled again.
  EXPECT_TRUE(waitUntil([&] { return heldUserSays("dynamic").rfind("hi #", 0) == 0; }));
  EXPECT_TRUE(waitUntil([&] { return heldUserSays("greedy").rfind("hi #", 0) == 0; }));
  // One activation each for the first start, the restart and the configuration change makes three;
  // more are allowed.
  EXPECT_GE(activations->activations("demo::greeter::eager"), 3);
}

INSTANTIATE_TEST_SUITE_P(Forms, DsRestart, ::testing::ValuesIn(restartForms),
                         [](const ::testing::TestParamInfo<RestartForm>& param) {
                           return std::string(param.param.label);
                         });

// One way to write a report, with its output returned as text wherever it was written. The label
// only goes into a trace, so unlike a restart form's it may contain spaces.
struct ReportCall {
  const char* label;
  std::function<std::string(MicroServicesContainer&, cppmicroservices::BundleContext&)> write;
};

// The capture lives for this call only, and its text is read before it is destroyed.
std::string console(const std::function<void()>& write) {
  const ConsoleCapture capture;
  write();
  return capture.text();
}

const std::vector<ReportCall> reportCalls{
    {"getMicroServicesString", [](MicroServicesContainer& c, auto&) { return c.getMicroServicesString(); }},
    {"printAllServices to the console",
     [](MicroServicesContainer& c, auto&) { return console([&] { std::as_const(c).printAllServices(); }); }},
    {"printService of each service",
     [](MicroServicesContainer& c, cppmicroservices::BundleContext& context) {
       std::stringstream out;
       for (const auto& reference : context.GetServiceReferences("")) {
         c.printService(out, std::as_const(reference));
       }
       return out.str();
     }},
    {"printServiceProperties",
     [](MicroServicesContainer& c, auto&) {
       return console([&] { c.printServiceProperties(farewellName); });
     }},
    {"snapshot", [](MicroServicesContainer& c, auto&) { return toJson(takeSnapshot(c, {})); }},
};

// A report never activates a delayed component: nothing obtained the farewell yet, so the
// reports list it from its registration; the container's own load is what activates it.
TEST_F(DsScenario, ReportsActivateNoDelayedComponent) {
  startEverything();
  MicroServicesContainer& container = dirContainer();
  ASSERT_EQ(registered(farewellName), 1U);
  // The count is checked after each report and not once at the end, so that the trace names the
  // report that activated the component.
  for (const auto& call : reportCalls) {
    SCOPED_TRACE(call.label);
    EXPECT_THAT(call.write(container, context), HasSubstr(farewellName));
    EXPECT_EQ(activations->activations(lazyComponent), 0);
  }
  EXPECT_TRUE(onlyOne(context.GetServiceReferences(farewellName), "the farewell").GetUsingBundles().empty());

  container.loadService(farewellName);
  EXPECT_EQ(activations->activations(lazyComponent), 1);
  // The second pass runs with the component active: the load took the count from 0 to 1, and the
  // reports must leave it there.
  for (const auto& call : reportCalls) {
    SCOPED_TRACE(call.label);
    call.write(container, context);
  }
  EXPECT_EQ(activations->activations(lazyComponent), 1);
}

// The runtime registers every component's service as a factory, whose "objectclass" begins or
// ends with the framework's marker: the listings of interface names leave it out, the properties
// keep it.
TEST_F(DsScenario, FactoryMarkerIsNoInterfaceName) {
  startEverything();
  MicroServicesContainer& container = dirContainer();
  container.loadService(userName);
  EXPECT_THAT(container.listManuallyLoadedServices(),
              ElementsAre("[demo::IUser]", "[demo::IUser]", "[demo::IUser]"));
  const auto snapshot = takeSnapshot(container, {});
  // Without this count the test would pass on a snapshot that has no matching property, since the
  // expectations inside the loop would never run.
  std::size_t users = 0;
  for (const auto& service : snapshot.services) {
    for (const auto& property : service.properties) {
      if (property.key == cppmicroservices::Constants::OBJECTCLASS &&
          property.value.ToString().find("demo::IUser") != std::string::npos) {
        ++users;
        EXPECT_THAT(property.value.ToString(), HasSubstr("org.cppmicroservices.factory"));
        EXPECT_THAT(service.interfaces, ElementsAre("demo::IUser"));
      }
    }
  }
  EXPECT_EQ(users, 3U);
  const std::string listing = console([&] { std::as_const(container).printAllServices(); });
  EXPECT_THAT(listing, HasSubstr("Service: [demo::IUser]"));
  // The marker can stand first or last in the names, so one check looks for it after the opening
  // bracket and the other before the closing one.
  EXPECT_THAT(listing, Not(HasSubstr("Service: [org.cppmicroservices.factory")));
  EXPECT_THAT(listing, Not(HasSubstr(",org.cppmicroservices.factory]")));
}

// The dependency graph ties the runtime to the bundles whose components it runs, which no service
// use shows, and to no other bundle.
TEST_F(DsScenario, GraphTiesTheRuntimeToTheBundlesItRuns) {
  // Added before the start so that it is among the directory's bundles; it is the counterexample,
  // a bundle the runtime must not be tied to.
  dir.add("ds_appended");
  startEverything();
  const std::string graph = toDot(takeSnapshot(dirContainer(), {}));
  const auto idOf = [&](const std::string& symbolicName) {
    return "bundle_" +
           std::to_string(onlyOne(bundlesNamed(context, symbolicName), symbolicName).GetBundleId());
  };
  // The text after the target's id belongs to the match: "bundle_1" followed by " [label" cannot
  // be found in an edge that leads to "bundle_12".
  const std::string tie = " [label=\"runs its components\", style=dotted];\n";
  EXPECT_THAT(graph, HasSubstr(idOf("declarative_services") + " -> " + idOf("ds_provider") + tie));
  EXPECT_THAT(graph, HasSubstr(idOf("declarative_services") + " -> " + idOf("ds_user") + tie));
  EXPECT_THAT(graph, Not(HasSubstr(idOf("declarative_services") + " -> " + idOf("ds_appended") + tie)));
  EXPECT_THAT(graph,
              Not(HasSubstr(idOf("declarative_services") + " -> " + idOf("configuration_admin") + tie)));
}

} // namespace
} // namespace relay::test
