/*
 * Runs random container calls on several worker threads while one thread starts and stops plain
 * bundles directly through the framework and others write service reports. The workers end by
 * themselves, and only then is a flag raised that ends the remaining threads. Faults met on the
 * way are gathered in the shared outcomes and in the hook, and are judged after all threads have
 * been joined. The last part checks that the container's records agree with the framework's, that
 * the container still works, and that closing it gives everything back.
 */
#include "callback_hook.h"
#include "consistency_checks.h"
#include "outcomes.h"
#include "stress_operations.h"
#include "stress_settings.h"
#include "stress_threads.h"
#include "watchdog.h"

#include "support/console_capture.h"
#include "support/container_fixture.h"
#include "support/framework_queries.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <test_interfaces/st_services.h>

#include <bedrock/install.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;
using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

class StressTest : public ContainerTest {
protected:
  const Settings settings = settingsFromEnvironment();
  // Sized once at construction: std::atomic can be neither copied nor moved, so this vector cannot
  // grow later. The index is the operation's position in operations().
  std::vector<std::atomic<unsigned>> calls = std::vector<std::atomic<unsigned>>(operations().size());
  std::atomic<unsigned> frameworkCalls{0};
  std::atomic<unsigned> reports{0};
};

TEST_F(StressTest, ConcurrentCallsCallbacksAndFrameworkChangesLeaveConsistentRegistries) {
  const Texts bundleNames{"st_caller_a", "st_caller_b", "st_plain_a", "st_plain_b", "st_plain_c"};
  Texts locations;
  for (const auto& name : bundleNames) {
    locations.push_back(dir.add(name));
  }
  std::vector<cppmicroservices::Bundle> plainBundles;
  for (const auto& bundle : bedrock::cppmicroservices::install(dir.hostPath())) {
    // rfind from position 0 can match only at the very start, so this is a prefix test:
    // "st_plain_a" passes, "st_caller_a" does not.
    if (bundle.GetSymbolicName().rfind("st_plain_", 0) == 0) {
      plainBundles.push_back(bundle);
    }
  }
  // Ends the test before any thread exists. With an empty list, the framework thread's upper bound
  // of size() - 1 would wrap around.
  ASSERT_EQ(plainBundles.size(), 3U);

  // Made before the threads and destroyed after them, since they call enter and leave until they
  // end.
  Watchdog watchdog(settings.noProgressLimit, watchedThreads(settings.threads));
  // The slots must follow the order of watchedThreads. With 8 workers, 0 to 7 are the workers, 8
  // is the framework thread, 9 the main thread and 10 to 12 the reporters.
  const std::size_t frameworkSlot = settings.threads;
  const std::size_t mainSlot = settings.threads + 1;
  const std::size_t firstReporterSlot = settings.threads + 2;
  const auto hook = std::make_shared<CallbackHook>();
  hook->restartsItself("st_caller_a", locations.front());
  // Registered before the container is made, so the service is already there for activators that
  // run from then on.
  auto hookRegistration = context.RegisterService<st::ContainerHook>(hook);
  {
    MicroServicesContainer& container = dirContainer();
    hook->attach(&container);
    // The pool mixes names with file paths and adds st_missing, which is not among the bundles put
    // in the directory, so that calls also meet a name with nothing behind it.
    Texts pickableNames = bundleNames;
    pickableNames.insert(pickableNames.end(), locations.begin(), locations.end());
    pickableNames.insert(pickableNames.end(), {"", "st_missing"});
    Texts pickableLocations = locations;
    pickableLocations.push_back("st_plain_a");
    Shared shared{
        container,
        context,
        pickableNames,
        pickableLocations,
        {FilterTable{{"os", {"linux", true}}}, FilterTable{{"os", {"windows", false}}}, FilterTable{}},
        {},
        {},
        {},
        {},
        {}};

    const auto start = Clock::now();
    {
      // Outlives the threads of this scope, so std::cout gets its buffer back only after the last
      // of them is joined.
      const DiscardedConsole quiet;
      std::atomic<bool> workersDone{false};
      std::thread behindTheBack([&] {
        changeBehindTheBack(plainBundles, settings.seed, workersDone, watchdog, frameworkSlot,
                            shared.outcomes, frameworkCalls);
      });
      std::vector<std::thread> reporters;
      for (std::size_t slot = firstReporterSlot; slot < firstReporterSlot + kReporters; ++slot) {
        // The slot is captured by value because the loop goes on changing it. What is captured by
        // reference lives until the joins below.
        reporters.emplace_back([&, slot] {
          reportUntilDone(container, locations, workersDone, watchdog, slot, shared.outcomes, reports);
        });
      }
      std::vector<std::thread> workers;
      for (std::size_t slot = 0; slot < settings.threads; ++slot) {
        workers.emplace_back([&, slot] {
          callAtRandom(shared, settings.seed, settings.callsPerThread, start + settings.timeCap, watchdog,
                       slot, calls);
        });
      }
      // The workers come first because they need no signal to end. Joining the other threads
      // before the flag is raised would wait for ever.
      for (auto& worker : workers) {
        worker.join();
      }
      workersDone = true;
      behindTheBack.join();
      for (auto& reporter : reporters) {
        reporter.join();
      }
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;

    unsigned total = 0;
    for (std::size_t operation = 0; operation < calls.size(); ++operation) {
      total += calls[operation];
      // The operations are drawn at random, so a very short run, such as one thread with a single
      // call, can fail here without any fault in the container.
      EXPECT_GT(calls[operation].load(), 0U) << operations()[operation].name << " was never called";
    }
    std::printf(
        "stress: %u threads, %u container calls, %u calls from activators, %u probes during releases, "
        "%u direct starts/stops, %u reports beside them, %u restarts from an activator's own start, "
        "%.1f s, seed %u, %zu log records\n",
        settings.threads, total, hook->calls(), hook->releaseProbes(), frameworkCalls.load(), reports.load(),
        hook->restartsFromStart(), elapsed.count(), settings.seed, log.records().size());
    std::printf("calls that threw:\n%s", shared.outcomes.summary().c_str());
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // the faults themselves.
    EXPECT_EQ(shared.outcomes.faultList(), Texts{});
    EXPECT_EQ(hook->errors(), Texts{});
    EXPECT_EQ(hook->changedUnderLock(), 0U)
        << "registries changed while an activator ran under the container's lock";
    // These counts show that the run reached the situations it is about. At zero, the checks on
    // the hook would pass without having seen one.
    EXPECT_GT(hook->releaseProbes(), 0U);
    EXPECT_GT(reports.load(), 0U);
    EXPECT_GT(hook->restartsFromStart(), 0U);
    // The self-restart reaches a start of the bundle whose start is running, and that is refused.
    EXPECT_FALSE(log.matching("Refused to start bundle " + locations.front()).empty());
    EXPECT_EQ(hook->blockedDuringRelease(), 0U)
        << "a top-level unload gave an object back under the container's lock";

    // The main thread is watched only from here on. While it waited in the joins, a stuck thread
    // showed up in its own slot.
    watchdog.enter(mainSlot, "the checks after the run");
    EXPECT_TRUE(useTrackingAgrees(context));
    expectRecordedBundlesInstalled(container, context);
    expectEveryHoldFoundByName(shared);
    // After the chaos, with nothing changing behind its back any more.
    expectWorksAsNew(container, context, locations);
    EXPECT_TRUE(useTrackingAgrees(context));

    // The hook was given the container's address, so it is detached before closeContainer destroys
    // that container.
    hook->attach(nullptr);
    hookRegistration.Unregister();
    closeContainer();
  }
  EXPECT_TRUE(heldByContainer(context).empty());
  watchdog.leave(mainSlot);
}

} // namespace
} // namespace relay::test
