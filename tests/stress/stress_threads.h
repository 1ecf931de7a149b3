#pragma once

#include "outcomes.h"
#include "stress_operations.h"
#include "watchdog.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Bundle.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace relay::test {

/// Threads that only write service reports, while the framework thread stops and starts the
/// bundles whose services they list.
constexpr std::size_t kReporters = 3;

/// The watchdog's names for the threads of a run, by slot: the workers, the framework thread, the
/// main thread, then the reporters.
std::vector<std::string> watchedThreads(unsigned workers);

/// Starts and stops `bundles` straight through the framework until `done`, counting each call in
/// `frameworkCalls`. The st_caller_ bundles must not be among them: their activators wait for the
/// container's lock, while a container call that holds it may be waiting for that very bundle's
/// start or stop.
void changeBehindTheBack(const std::vector<cppmicroservices::Bundle>& bundles, unsigned seed,
                         const std::atomic<bool>& done, Watchdog& watchdog, std::size_t slot,
                         Outcomes& outcomes, std::atomic<unsigned>& frameworkCalls);

/// One reporter: the service reports in turn until `done`, counting each in `reports`; whatever
/// they throw is a fault.
void reportUntilDone(relay::us_container::MicroServicesContainer& container,
                     const std::vector<std::string>& locations, const std::atomic<bool>& done,
                     Watchdog& watchdog, std::size_t slot, Outcomes& outcomes,
                     std::atomic<unsigned>& reports);

/// One worker: random calls from `operations()`, by weight, until `callsPerThread` are done or
/// `deadline` is reached, each counted in `calls` by its index there.
void callAtRandom(Shared& shared, unsigned seed, unsigned callsPerThread,
                  std::chrono::steady_clock::time_point deadline, Watchdog& watchdog, std::size_t slot,
                  std::vector<std::atomic<unsigned>>& calls);

} // namespace relay::test
