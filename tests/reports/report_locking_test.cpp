/*
 * Checks that reports take the container's lock before they read the framework. A start hook
 * called from inside rp_hooked's start gives the tests a moment at which the container is starting
 * a bundle and holds that lock. One test runs reports from the hook on the same thread, which must
 * not deadlock. The parameterised test runs each report on another thread, proves that it waits,
 * and then checks that its text shows the state after the start and nothing from the middle of it.
 */
#include "report_fixture.h"
#include "support/console_capture.h"
#include "support/lock_wait.h"

#include <test_interfaces/rp_start_hook.h>

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/inspection.h>

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using testing::HasSubstr;
using testing::Not;

// rp_hooked in the bundle directory, and a start hook registered for it to call.
class ReportLocking : public ReportTest {
protected:
  void SetUp() override {
    // Runs first, because the directory and the framework context used below come from the base
    // fixture.
    ReportTest::SetUp();
    hookedLocation = dir.add("rp_hooked");
    hook = std::make_shared<rp::StartHook>();
    // Registered before any container starts rp_hooked, so the service is there when the bundle
    // looks for it.
    registration = context.RegisterService<rp::StartHook>(hook);
  }

  std::string hookedLocation;
  std::shared_ptr<rp::StartHook> hook;
  cppmicroservices::ServiceRegistration<rp::StartHook> registration;
};

TEST_F(ReportLocking, ReportsRunFromBundleCodeOnTheLockingThread) {
  MicroServicesContainer container(context, dir.hostPath());
  std::string inner;
  std::string innerConsole;
  // This runs inside startAllBundles below, on the thread that already holds the lock, so the
  // reports must be able to enter it again. The lambda refers to locals of the test, so rp_hooked
  // must not be started again after the test body ends.
  hook->onStart = [&] {
    inner = container.getMicroServicesString();
    // Created after the first report and destroyed with this call, so std::cout is restored before
    // the start goes on.
    ConsoleCapture console;
    container.printAllBundles();
    innerConsole = console.text();
  };

  container.startAllBundles();

  // The bundle is recorded only once its start has returned.
  EXPECT_EQ(inner, "Bundles:\nManually loaded service types:\nBundle services:\n");
  // The table reads the framework, so it lists the bundle in its transient state although the
  // container has not recorded it yet.
  EXPECT_THAT(innerConsole, HasSubstr(" | " + rightAligned("rp_hooked", 40) + " | STARTING\n"));
}

// What a report is given: the container, rp_hooked's location, the console, and the test's
// start hook service, which rp_hooked uses only while its start runs.
struct ReportInputs {
  MicroServicesContainer& container;
  const std::string& hookedLocation;
  const ConsoleCapture& console;
  cppmicroservices::ServiceReferenceU hookService;
};

// One report and the evidence that it waited. A case needs either a finished text that cannot
// occur during the start, or a midStart text that must be absent.
struct LockedReport {
  const char* name;
  // Runs on the second thread, so it may touch only what it is given and must return the complete
  // text.
  std::function<std::string(ReportInputs&)> run;
  // What the report shows once rp_hooked's start has finished.
  std::function<std::string(const cppmicroservices::Bundle& hooked)> finished;
  // What it shows only while that start runs; empty when `finished` alone tells them apart.
  std::string midStart;
  // Whether it lists every bundle of the framework, rp_greeter installed at the end of the start too.
  bool showsEveryBundle = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the object's raw bytes.
void PrintTo(const LockedReport& report, std::ostream* out) {
  *out << report.name;
}

class ReportWaitsForTheLock : public ReportLocking, public testing::WithParamInterface<LockedReport> {};

TEST_P(ReportWaitsForTheLock, WhileAnotherThreadStartsABundle) {
  MicroServicesContainer container(context, dir.hostPath());
  // std::cout is shared by the process, so a capture made on this thread also collects what the
  // report writes on the other.
  ConsoleCapture console;
  std::string text;
  std::unique_ptr<CallOnAnotherThread> report;
  // A second directory, so that the late bundle is not placed in the one the container manages.
  BundleDir elsewhere;
  cppmicroservices::Bundle latecomer;
  ReportInputs inputs{container, hookedLocation, console, registration.GetReference()};
  hook->onStart = [&] {
    // Launched while the start holds the lock. The thread must not be joined inside this hook: the
    // report cannot finish until the start returns, so both would wait for ever.
    report = std::make_unique<CallOnAnotherThread>([&] { text = GetParam().run(inputs); });
    // Proved inside the report, asleep on the container's lock, before this start goes on.
    EXPECT_TRUE(report->waitsForALockIn(container)) << "the report did not wait for the container's lock";
    // A report that read the framework's bundles before it waited misses this one.
    latecomer = onlyOne(context.InstallBundles(elsewhere.add("rp_greeter")), "rp_greeter");
  };

  // Returns after the hook has, with the lock released, which lets the waiting report go on.
  container.startAllBundles();
  // Fails if the hook never ran; without this the next line would use a null pointer.
  ASSERT_TRUE(report);
  // The other thread writes the text, so it is read only after this call.
  report->finish();

  // The expected text is built now because it contains the bundle's id, which is not known when
  // the cases are declared.
  EXPECT_THAT(text, HasSubstr(GetParam().finished(bundleNamed("rp_hooked"))));
  if (GetParam().showsEveryBundle) {
    EXPECT_THAT(text, HasSubstr("rp_greeter")) << "the report read the bundles before it took the lock";
  }
  // An empty string is a substring of every text, so without this test the negated match would
  // fail for the cases that have no midStart.
  if (!GetParam().midStart.empty()) {
    EXPECT_THAT(text, Not(HasSubstr(GetParam().midStart)));
  }
}

std::string consoleText(ReportInputs& inputs) {
  // Returns what has been captured so far; each test has its own capture, so that is the output of
  // one report.
  return inputs.console.text();
}

std::string activeLine(const cppmicroservices::Bundle& bundle) {
  // Bundle 2 gives "    rp_hooked, 2, ACTIVE". This line is absent during the start, because the
  // bundle is not recorded yet.
  return "    rp_hooked, " + std::to_string(bundle.GetBundleId()) + ", ACTIVE\n";
}

// The bundle and service listings read the framework directly, so only the lock keeps them from
// seeing rp_hooked mid-start: recorded or not, starting or active, using the hook or not.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportWaitsForTheLock,
    testing::Values(
        LockedReport{"ConsoleBundles",
                     [](ReportInputs& in) {
                       in.container.printAllBundles();
                       return consoleText(in);
                     },
                     [](const cppmicroservices::Bundle& bundle) {
                       // The state alone decides here: a table read too early would show STARTING
                       // in the same row.
                       return rightAligned(std::to_string(bundle.GetBundleId()), 4) + " | " +
                              rightAligned("rp_hooked", 40) + " | ACTIVE\n";
                     },
                     "", true},
        LockedReport{"ConsoleBundleProperties",
                     [](ReportInputs& in) {
                       in.container.printBundleProperties(in.hookedLocation);
                       return consoleText(in);
                     },
                     [](const cppmicroservices::Bundle& bundle) {
                       // The two lines must be adjacent, so this requires both the ACTIVE state
                       // and the end of the bundle's use of the hook.
                       return rightAligned(std::to_string(bundle.GetBundleId()), 3) +
                              " | rp_hooked | ACTIVE\nNo services in use.\n";
                     },
                     ""},
        LockedReport{"StreamBundles",
                     [](ReportInputs& in) {
                       std::stringstream out;
                       in.container.printAllBundles(out);
                       return out.str();
                     },
                     activeLine, ""},
        LockedReport{
            "MicroServicesString", [](ReportInputs& in) { return in.container.getMicroServicesString(); },
            [](const cppmicroservices::Bundle& bundle) { return "Bundles:\n" + activeLine(bundle); }, ""},
        LockedReport{
            "StreamServices",
            [](ReportInputs& in) {
              std::stringstream out;
              in.container.printAllServices(out);
              // rp_hooked registers no service but is listed once it is recorded. The title with
              // the name directly below it cannot occur earlier, as it is the only bundle started.
              return out.str();
            },
            [](const cppmicroservices::Bundle&) { return std::string("Bundle services:\n    rp_hooked:\n"); },
            ""},
        LockedReport{
            "ConsoleServices",
            [](ReportInputs& in) {
              in.container.printAllServices();
              return consoleText(in);
            },
            [](const cppmicroservices::Bundle&) { return std::string("  Service: [rp::StartHook]\n"); },
            "(used by: rp_hooked)", true},
        LockedReport{
            "StreamBundleServices",
            [](ReportInputs& in) {
              std::stringstream out;
              // The hook was registered through the test's own context, so this is the bundle that
              // provides the service and not rp_hooked, which merely uses it.
              in.container.printBundleServices(out, in.hookService.GetBundle());
              return out.str();
            },
            [](const cppmicroservices::Bundle&) { return std::string("               rp::StartHook\n"); },
            "                rp_hooked\n"},
        LockedReport{
            "ConsoleBundleServicesOfALocation",
            [](ReportInputs& in) {
              // Reaches the same bundle through its location, while the next case passes the
              // bundle itself; both must wait and give the same evidence.
              in.container.printBundleServices(in.hookService.GetBundle().GetLocation(), 1);
              return consoleText(in);
            },
            [](const cppmicroservices::Bundle&) { return std::string(" Service: [rp::StartHook]\n"); },
            "(used by: rp_hooked)"},
        LockedReport{
            "ConsoleBundleServicesOfABundle",
            [](ReportInputs& in) {
              in.container.printBundleServices(in.hookService.GetBundle(), 1);
              return consoleText(in);
            },
            [](const cppmicroservices::Bundle&) { return std::string(" Service: [rp::StartHook]\n"); },
            "(used by: rp_hooked)"},
        LockedReport{"StreamService",
                     [](ReportInputs& in) {
                       std::stringstream out;
                       in.container.printService(out, in.hookService);
                       return out.str();
                     },
                     [](const cppmicroservices::Bundle&) { return std::string("            Used by:\n"); },
                     "                rp_hooked\n"},
        LockedReport{"ConsoleService",
                     [](ReportInputs& in) {
                       in.container.printService(in.hookService);
                       return consoleText(in);
                     },
                     [](const cppmicroservices::Bundle&) { return std::string(" (unused)\n"); }, ""},
        LockedReport{"ConsoleServiceProperties",
                     [](ReportInputs& in) {
                       in.container.printServiceProperties("rp::StartHook");
                       return consoleText(in);
                     },
                     [](const cppmicroservices::Bundle&) { return std::string(" (unused)\n"); }, ""},
        LockedReport{"Snapshot",
                     [](ReportInputs& in) {
                       // Only taking the snapshot needs the container; the conversion to DOT works
                       // on the result.
                       return us_container::toDot(us_container::takeSnapshot(in.container, {}));
                     },
                     [](const cppmicroservices::Bundle& bundle) {
                       // The doubled backslashes match a literal \n, the line break escape inside
                       // a DOT label. The text requires the ACTIVE state directly followed by the
                       // record, two facts that hold together only after the start.
                       return "\\n#" + std::to_string(bundle.GetBundleId()) + " ACTIVE\\nrecorded as ";
                     },
                     "", true}),
    [](const testing::TestParamInfo<LockedReport>& param) { return std::string(param.param.name); });

} // namespace
} // namespace relay::test
