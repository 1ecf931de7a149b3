/*
 * Holds the loops that the threads of a stress run execute. Each loop marks its watchdog slot
 * before a step and clears it afterwards, and records a standard exception in the outcomes,
 * because one that escaped a thread would end the process. The pauses lie between steps, so they
 * do not count towards the watchdog's limit.
 */
#include "stress_threads.h"

#include <exception>
#include <random>
#include <thread>
#include <utility>

namespace relay::test {

// The order of the pushes is the slot numbering, which StressTest works out by itself, so both
// must change together. For 2 workers, the framework thread is 2, the main thread 3 and the
// reporters 4 to 6.
std::vector<std::string> watchedThreads(unsigned workers) {
  std::vector<std::string> names;
  for (unsigned worker = 0; worker < workers; ++worker) {
    names.push_back("worker " + std::to_string(worker));
  }
  names.emplace_back("framework thread");
  names.emplace_back("main thread");
  for (std::size_t reporter = 0; reporter < kReporters; ++reporter) {
    names.push_back("reporter " + std::to_string(reporter));
  }
  return names;
}

void changeBehindTheBack(const std::vector<cppmicroservices::Bundle>& bundles, unsigned seed,
                         const std::atomic<bool>& done, Watchdog& watchdog, std::size_t slot,
                         Outcomes& outcomes, std::atomic<unsigned>& frameworkCalls) {
  std::mt19937 random(seed);
  while (!done.load()) {
    auto bundle = bundles[std::uniform_int_distribution<std::size_t>(0, bundles.size() - 1)(random)];
    watchdog.enter(slot, "Bundle::Start or Bundle::Stop");
    try {
      // Container calls run at the same time and may change the state between this query and the
      // call below. If Start or Stop then throws, the error is recorded and the loop goes on.
      if (bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE) {
        bundle.Stop();
      } else {
        bundle.Start();
      }
    } catch (const std::exception& error) {
      outcomes.failed("framework Start/Stop", error);
    }
    watchdog.leave(slot);
    // Counts attempts, including those that threw.
    ++frameworkCalls;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void reportUntilDone(relay::us_container::MicroServicesContainer& container,
                     const std::vector<std::string>& locations, const std::atomic<bool>& done,
                     Watchdog& watchdog, std::size_t slot, Outcomes& outcomes,
                     std::atomic<unsigned>& reports) {
  // Starting from the slot number staggers the reporters: slots 10, 11 and 12 begin with cases 2,
  // 3 and 0.
  for (std::size_t round = slot; !done.load(); ++round) {
    const char* name = "";
    watchdog.enter(slot, "a service report");
    try {
      switch (round % 4) {
      case 0:
        name = "report race: getMicroServicesString";
        container.getMicroServicesString();
        break;
      case 1: {
        name = "report race: printAllServices()";
        // A call through a const reference can only choose a const member function.
        std::as_const(container).printAllServices();
        break;
      }
      case 2:
        name = "report race: printBundleServices(location, indent)";
        // This case sees rounds 2, 6, 10, 14 and 18, which with five locations pick indexes 2, 1,
        // 0, 4 and 3. With four locations it would pick index 2 every time.
        std::as_const(container).printBundleServices(locations[round % locations.size()], 2);
        break;
      default:
        name = "report race: printServiceProperties";
        container.printServiceProperties("st::Plain");
        break;
      }
      // Reached only when the report returned, so failed reports are not counted.
      ++reports;
    } catch (const std::exception& error) {
      outcomes.failed(name, error);
    } catch (...) {
      outcomes.failedUnknown(name);
    }
    watchdog.leave(slot);
    // Leaves the container's lock to the workers now and then.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void callAtRandom(Shared& shared, unsigned seed, unsigned callsPerThread,
                  std::chrono::steady_clock::time_point deadline, Watchdog& watchdog, std::size_t slot,
                  std::vector<std::atomic<unsigned>>& calls) {
  const auto& table = operations();
  // Each operation's index is repeated as often as its weight, so an even draw follows the
  // weights: weights 3 and 1 give 0, 0, 0, 1, and the first is drawn three times out of four.
  std::vector<unsigned> weighted;
  for (std::size_t operation = 0; operation < table.size(); ++operation) {
    weighted.insert(weighted.end(), table[operation].weight, static_cast<unsigned>(operation));
  }
  // The framework thread uses the seed itself, so the workers start one above it and each gets a
  // sequence of its own.
  std::mt19937 random(seed + 1 + static_cast<unsigned>(slot));
  Call call(shared, random);
  // The deadline is looked at only between calls, so a call already running may end after it.
  for (unsigned done = 0; done < callsPerThread && std::chrono::steady_clock::now() < deadline; ++done) {
    const auto& operation =
        table[weighted[std::uniform_int_distribution<std::size_t>(0, weighted.size() - 1)(random)]];
    watchdog.enter(slot, operation.name);
    try {
      operation.run(call);
    } catch (const std::exception& error) {
      shared.outcomes.failed(operation.name, error);
    } catch (...) {
      shared.outcomes.failedUnknown(operation.name);
    }
    watchdog.leave(slot);
    // The operation is a reference into the table, so the distance from its first element is its
    // index. Calls that threw are counted too.
    ++calls[static_cast<std::size_t>(&operation - table.data())];
  }
}

} // namespace relay::test
