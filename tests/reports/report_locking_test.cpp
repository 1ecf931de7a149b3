#include "report_fixture.h"
#include "support/console_capture.h"
#include "support/lock_wait.h"

#include <test_interfaces/rp_start_hook.h>

#include <relay/us_container/MicroServicesContainer.h>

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

// rp_hooked in the bundle directory, and a start hook registered for it to call.
class ReportLocking : public ReportTest {
protected:
  void SetUp() override {
    ReportTest::SetUp();
    hookedLocation = dir.add("rp_hooked");
    hook = std::make_shared<rp::StartHook>();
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
  hook->onStart = [&] {
    inner = container.getMicroServicesString();
    ConsoleCapture console;
    container.printAllBundles();
    innerConsole = console.text();
  };

  container.startAllBundles();

  // The bundle is recorded only once its start has returned.
  EXPECT_EQ(inner, "Bundles:\nManually loaded service types:\nBundle services:\n");
  EXPECT_THAT(innerConsole, HasSubstr(" | " + rightAligned("rp_hooked", 40) + " | STARTING\n"));
}

struct LockedReport {
  const char* name;
  std::function<std::string(MicroServicesContainer&, const std::string& location, const ConsoleCapture&)> run;
  // What the report shows of rp_hooked once its start has finished.
  std::function<std::string(const cppmicroservices::Bundle&)> finished;
};

void PrintTo(const LockedReport& report, std::ostream* out) {
  *out << report.name;
}

class ReportWaitsForTheLock : public ReportLocking, public testing::WithParamInterface<LockedReport> {};

TEST_P(ReportWaitsForTheLock, WhileAnotherThreadStartsABundle) {
  MicroServicesContainer container(context, dir.hostPath());
  ConsoleCapture console;
  std::string text;
  std::unique_ptr<CallOnAnotherThread> report;
  hook->onStart = [&] {
    report = std::make_unique<CallOnAnotherThread>(
        [&] { text = GetParam().run(container, hookedLocation, console); });
    // Proved inside the report, asleep on the container's lock, before this start goes on.
    EXPECT_TRUE(report->waitsForALockIn(container)) << "the report did not wait for the container's lock";
  };

  container.startAllBundles();
  ASSERT_TRUE(report);
  report->finish();

  EXPECT_THAT(text, HasSubstr(GetParam().finished(bundleNamed("rp_hooked"))));
}

// Both read the framework directly, so only the lock keeps them from seeing the bundle mid-start.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportWaitsForTheLock,
    testing::Values(LockedReport{"ConsoleBundles",
                                 [](MicroServicesContainer& container, const std::string&,
                                    const ConsoleCapture& console) {
                                   container.printAllBundles();
                                   return console.text();
                                 },
                                 [](const cppmicroservices::Bundle& bundle) {
                                   return rightAligned(std::to_string(bundle.GetBundleId()), 4) + " | " +
                                          rightAligned("rp_hooked", 40) + " | ACTIVE\n";
                                 }},
                    LockedReport{"ConsoleBundleProperties",
                                 [](MicroServicesContainer& container, const std::string& location,
                                    const ConsoleCapture& console) {
                                   container.printBundleProperties(location);
                                   return console.text();
                                 },
                                 [](const cppmicroservices::Bundle& bundle) {
                                   return rightAligned(std::to_string(bundle.GetBundleId()), 3) +
                                          " | rp_hooked | ACTIVE\n";
                                 }}),
    [](const testing::TestParamInfo<LockedReport>& param) { return std::string(param.param.name); });

} // namespace
} // namespace relay::test
