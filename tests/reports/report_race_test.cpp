/*
 * Stress test for service reports that run while the service's provider is stopped and started.
 * Reporter threads cycle through five reports until a shared flag is raised, while the controlling
 * code restarts the bundle until the time is up. Failures are gathered in a set under a mutex and
 * checked after the threads have been joined.
 */
#include "report_fixture.h"

#include "support/bounded_run.h"
#include "support/console_capture.h"

#include <test_interfaces/rp_greeting.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/ServiceInterface.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using Clock = std::chrono::steady_clock;

// A short run by default; RELAY_REPORT_RACE_SECONDS asks for a longer one.
std::chrono::seconds raceLength() {
  const char* text = std::getenv("RELAY_REPORT_RACE_SECONDS");
  // Unset and empty both give 2 seconds, and "30" gives 30. Text that does not begin with a number
  // makes std::stoul throw.
  return std::chrono::seconds(text != nullptr && *text != '\0' ? std::stoul(text) : 2);
}

using ReportRace = ReportTest;

// Three threads write every service report while a fourth stops and starts the provider through
// the framework, so services go away under the reports' feet. Each report must return, write a
// whole text and throw nothing.
TEST_F(ReportRace, ServiceReportsWhileTheProviderStopsAndStartsDirectly) {
  const std::string location = dir.add("rp_greeter");
  const std::string interfaceName = us_service_interface_iid<rp::IGreeter>();
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  // Makes the container itself a user of the service, so each stop takes away something it has
  // loaded.
  container.loadService(interfaceName);
  const cppmicroservices::Bundle provider = bundleNamed("rp_greeter");
  const DiscardedConsole console;

  const auto end = Clock::now() + raceLength();
  std::atomic<bool> stop{false};
  std::atomic<unsigned> reports{0};
  std::atomic<unsigned> restarts{0};
  std::mutex failuresMutex;
  // Distinct texts: one fault repeats on every round.
  std::set<std::string> failures;
  const auto fail = [&](const std::string& text) {
    // The reporters and the restart loop all insert here, and std::set does not allow concurrent
    // writes.
    const std::lock_guard<std::mutex> lock(failuresMutex);
    failures.insert(text);
  };

  // The limit is the race's own length plus a margin, so a deadlock ends in a failure and not in
  // an endless run.
  runBounded(raceLength() + kDeadlockLimit, "the report race", [&] {
    std::vector<std::thread> reporters;
    for (int index = 0; index < 3; ++index) {
      reporters.emplace_back([&, index] {
        // Starting at the thread's index spreads the reports out: thread 2 runs cases 2, 3, 4, 0,
        // 1 while thread 0 begins at 0.
        for (unsigned round = index; !stop; ++round) {
          // Inside the loop, so that one failure does not end the thread; an exception leaving a
          // thread function would terminate the process.
          try {
            switch (round % 5) {
            case 0: {
              const std::string text = container.getMicroServicesString();
              if (text.find("Bundle services:\n") == std::string::npos) {
                fail("an incomplete report: " + text);
              }
              break;
            }
            case 1: {
              std::stringstream out;
              container.printAllServices(out);
              break;
            }
            case 2:
              container.printAllServices();
              break;
            case 3:
              container.printBundleServices(location, 2);
              break;
            default:
              container.printServiceProperties(interfaceName);
              break;
            }
            // Reached only when the report returned without throwing.
            ++reports;
          } catch (const std::exception& error) {
            fail(std::string("a report threw: ") + error.what());
          }
        }
      });
    }
    while (Clock::now() < end) {
      try {
        // The provider is const, so the calls go through temporary copies, which refer to the same
        // bundle.
        cppmicroservices::Bundle(provider).Stop();
        cppmicroservices::Bundle(provider).Start();
        ++restarts;
      } catch (const std::exception& error) {
        // Caught here so that the loop goes on to raise the flag and join; destroying threads that
        // are still joinable would terminate the process.
        fail(std::string("the provider's restart threw: ") + error.what());
      }
    }
    // Must come before the joins, since the reporters loop until they see it.
    stop = true;
    for (auto& reporter : reporters) {
      reporter.join();
    }
  });

  EXPECT_EQ(failures, std::set<std::string>{});
  // These two counts keep the test from passing when no report finished or no restart took place.
  EXPECT_GT(reports.load(), 0U);
  EXPECT_GT(restarts.load(), 0U);
}

} // namespace
} // namespace relay::test
