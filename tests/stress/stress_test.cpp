#include "watchdog.h"

#include "support/bundle_dir.h"
#include "support/framework_fixture.h"
#include "support/log_capture.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <test_interfaces/st_services.h>

#include <bedrock/install.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;
using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

unsigned setting(const char* variable, unsigned fallback) {
  const char* text = std::getenv(variable);
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::stoul(text)) : fallback;
}

// The size of a run, bounded by a count of calls and by a time cap, whichever ends it first.
// The defaults keep a sanitizer build on two cores well inside the test's time limit; the
// environment variables RELAY_STRESS_THREADS, RELAY_STRESS_CALLS (per thread),
// RELAY_STRESS_SECONDS, RELAY_STRESS_WATCHDOG_SECONDS and RELAY_STRESS_SEED change them for
// longer runs.
struct Settings {
  unsigned threads = setting("RELAY_STRESS_THREADS", 8);
  unsigned callsPerThread = setting("RELAY_STRESS_CALLS", 5000);
  std::chrono::seconds timeCap{setting("RELAY_STRESS_SECONDS", 40)};
  std::chrono::seconds noProgressLimit{setting("RELAY_STRESS_WATCHDOG_SECONDS", 45)};
  unsigned seed = setting("RELAY_STRESS_SEED", std::random_device()());
};

// Discards what is written: the console reports would flood the test's output.
class NullBuffer final : public std::streambuf {
protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

class SilencedConsole {
public:
  SilencedConsole() : previous(std::cout.rdbuf(&discard)) {}
  ~SilencedConsole() { std::cout.rdbuf(previous); }
  SilencedConsole(const SilencedConsole&) = delete;
  SilencedConsole& operator=(const SilencedConsole&) = delete;

private:
  NullBuffer discard;
  std::streambuf* previous;
};

std::string kindOf(const std::exception& error) {
  if (dynamic_cast<const std::system_error*>(&error) != nullptr) {
    return "std::system_error";
  }
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
    return "std::invalid_argument";
  }
  if (dynamic_cast<const std::logic_error*>(&error) != nullptr) {
    return "std::logic_error";
  }
  if (dynamic_cast<const std::runtime_error*>(&error) != nullptr) {
    return "std::runtime_error";
  }
  return "std::exception";
}

// The refusals that a call may meet here, all from the framework about a service that another
// thread unregistered meanwhile, each worded by each framework its own way: GetService after the
// query found the service, and (the real framework) Bundle::GetRegisteredServices meeting a
// registration that goes while it lists them. The framework's exception passes through to the
// caller.
bool isRefusalOfAGoneService(const std::exception& error) {
  const std::string what = error.what();
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
    return what == "The service is unregistered" ||
           what == "Default constructed ServiceReference is not a valid input to GetService()";
  }
  return dynamic_cast<const std::logic_error*>(&error) != nullptr && what == "Service is unregistered";
}

// How the calls ended, across threads. Any exception but those refusals is a fault: a lock that
// cannot be taken, a wait that timed out, or anything the container should have prevented.
class Outcomes {
public:
  void failed(const std::string& call, const std::exception& error) {
    const std::string kind = kindOf(error);
    const std::string what = error.what();
    const std::lock_guard<std::mutex> lock(mutex);
    ++tally[call + ": " + kind + ": " + what.substr(0, 80)];
    if (!isRefusalOfAGoneService(error)) {
      faults.push_back(call + " threw " + kind + ": " + what);
    }
  }
  void failedUnknown(const std::string& call) {
    const std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(call + " threw something that is not a std::exception");
  }
  Texts faultList() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return faults;
  }
  std::string summary() const {
    const std::lock_guard<std::mutex> lock(mutex);
    std::ostringstream out;
    for (const auto& [what, count] : tally) {
      out << "  " << count << " x " << what << "\n";
    }
    return out.str();
  }

private:
  mutable std::mutex mutex;
  std::map<std::string, unsigned> tally;
  Texts faults;
};

std::string callerInterface() {
  return us_service_interface_iid<st::Caller>();
}

// Set while this thread is inside a top-level unloadService, unloadServices or
// unloadAllServices: those give held objects back with the container's lock released.
thread_local bool releasingAtTopLevel = false;

class ReleasingAtTopLevel {
public:
  ReleasingAtTopLevel() { releasingAtTopLevel = true; }
  ~ReleasingAtTopLevel() { releasingAtTopLevel = false; }
  ReleasingAtTopLevel(const ReleasingAtTopLevel&) = delete;
  ReleasingAtTopLevel& operator=(const ReleasingAtTopLevel&) = delete;
};

// Makes one container call at a time on a thread of its own and waits a bounded time for it. A
// call that does not return in time goes on and is awaited at destruction.
class Prober {
public:
  Prober() : thread([this] { run(); }) {}
  ~Prober() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    signal.notify_all();
    thread.join();
  }
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;

  // Whether listManuallyLoadedBundles, called on the prober's thread, returned within `limit`.
  bool listsInTime(MicroServicesContainer& container, std::chrono::seconds limit) {
    const std::lock_guard<std::mutex> oneAtATime(callMutex);
    std::unique_lock<std::mutex> lock(mutex);
    const unsigned ticket = ++requested;
    target = &container;
    signal.notify_all();
    return signal.wait_for(lock, limit, [&] { return completed >= ticket; });
  }

private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      signal.wait(lock, [this] { return stopping || requested > completed; });
      if (stopping) {
        return;
      }
      const unsigned ticket = requested;
      MicroServicesContainer* const container = target;
      lock.unlock();
      container->listManuallyLoadedBundles();
      lock.lock();
      completed = ticket;
      signal.notify_all();
    }
  }

  std::mutex callMutex;
  std::mutex mutex;
  std::condition_variable signal;
  unsigned requested = 0;
  unsigned completed = 0;
  MicroServicesContainer* target = nullptr;
  bool stopping = false;
  std::thread thread;
};

// Calls the container from inside the st_caller_ activators. Those activators run only inside a
// container call that holds the container's lock on this same thread (a start, stop, restart,
// reload or unload), so the registries must not change across a pause here: a call from another
// thread waits until the whole outer call has returned.
//
// When a top-level unload by name gives an st::Released object back, the container's lock is
// no longer held, so a call from another thread gets through while the release is still running.
class CallbackHook final : public st::ContainerHook {
public:
  void attach(MicroServicesContainer* target) {
    const std::unique_lock<std::shared_mutex> lock(mutex);
    container = target;
  }

  // `bundle`'s activator asks the container, from its own Start, to restart that bundle: the
  // container refuses the nested start and stop and the outer call goes on.
  void restartsItself(const std::string& bundle, const std::string& location) {
    const std::unique_lock<std::shared_mutex> lock(mutex);
    selfRestarting = {bundle, location};
  }

  void started(const std::string& bundle) override {
    visit([&](MicroServicesContainer& target) {
      target.loadService(callerInterface());
      target.listManuallyLoadedServices();
      if (bundle == selfRestarting.first) {
        target.restartBundle(selfRestarting.second);
        ++selfRestarts;
      }
    });
  }
  void stopping(const std::string&) override {
    visit([](MicroServicesContainer& target) { target.unloadService(callerInterface()); });
  }

  void released(const std::string&) override {
    const std::shared_lock<std::shared_mutex> lock(mutex);
    // After one failure the probe is not repeated: each would wait out its whole limit.
    if (container == nullptr || !releasingAtTopLevel || blocked > 0) {
      return;
    }
    ++probes;
    if (!prober.listsInTime(*container, std::chrono::seconds(30))) {
      ++blocked;
    }
  }

  unsigned calls() const { return callCount.load(); }
  unsigned restartsFromStart() const { return selfRestarts.load(); }
  unsigned releaseProbes() const { return probes.load(); }
  unsigned blockedDuringRelease() const { return blocked.load(); }
  unsigned changedUnderLock() const { return changed.load(); }
  Texts errors() const {
    const std::lock_guard<std::mutex> lock(errorMutex);
    return errorList;
  }

private:
  template <class Work> void visit(Work work) {
    const std::shared_lock<std::shared_mutex> lock(mutex);
    if (container == nullptr) {
      return;
    }
    try {
      const Texts bundles = container->listManuallyLoadedBundles();
      const Texts services = container->listManuallyLoadedServices();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (container->listManuallyLoadedBundles() != bundles ||
          container->listManuallyLoadedServices() != services) {
        ++changed;
      }
      work(*container);
    } catch (const std::exception& error) {
      // The self-restart loads every remembered name again, and may meet that refusal too.
      if (!isRefusalOfAGoneService(error)) {
        const std::lock_guard<std::mutex> errorLock(errorMutex);
        errorList.push_back(kindOf(error) + ": " + error.what());
      }
    }
    ++callCount;
  }

  std::shared_mutex mutex;
  MicroServicesContainer* container = nullptr;
  std::pair<std::string, std::string> selfRestarting;
  std::atomic<unsigned> callCount{0};
  std::atomic<unsigned> selfRestarts{0};
  std::atomic<unsigned> changed{0};
  std::atomic<unsigned> probes{0};
  std::atomic<unsigned> blocked{0};
  Prober prober;
  mutable std::mutex errorMutex;
  Texts errorList;
};

// What the worker threads share: the container, the values they pick from, and what they used.
struct Shared {
  MicroServicesContainer& container;
  cppmicroservices::BundleContext context;
  Texts bundleNames;
  Texts locations;
  std::vector<FilterTable> tables;
  Outcomes outcomes;
  std::mutex loadedMutex;
  std::set<std::string> loadNames;
  std::set<std::string> interruptedNames;
  std::atomic<bool> reloadInterrupted{false};
};

// One worker's view while it makes a call: random picks from the shared values.
class Call {
public:
  Call(Shared& state, std::mt19937& engine) : shared(state), random(engine) {}

  MicroServicesContainer& container() { return shared.container; }
  const std::string& bundleName() { return pick(shared.bundleNames); }
  const std::string& location() { return pick(shared.locations); }
  const FilterTable& table() { return pick(shared.tables); }
  Texts bundleNames() {
    return several([this] { return bundleName(); });
  }

  // A name to load or unload by; names used to load are remembered, so that every hold the
  // container takes can be found again by a name at the end.
  std::string serviceName() {
    static const Texts fixed{"st::Plain",
                             "st::Caller",
                             "st::Released",
                             "st::Released",
                             "(objectclass=st::Plain)",
                             "(st.kind=factory)",
                             "(|(st.kind=plain)(st.kind=user))",
                             "",
                             "no::Such"};
    std::string name =
        std::uniform_int_distribution<int>(0, 3)(random) == 0
            ? "(service.id=" + std::to_string(std::uniform_int_distribution<int>(1, 80)(random)) + ")"
            : pick(fixed);
    const std::lock_guard<std::mutex> lock(shared.loadedMutex);
    shared.loadNames.insert(name);
    return name;
  }
  Texts serviceNames() {
    return several([this] { return serviceName(); });
  }

  cppmicroservices::Bundle anyBundle() {
    const auto bundles = shared.context.GetBundles();
    return bundles.empty() ? cppmicroservices::Bundle() : pick(bundles);
  }
  // An empty reference when nothing is registered; the call is then passed over.
  cppmicroservices::ServiceReferenceU anyReference() {
    const auto references = shared.context.GetServiceReferences(std::string(), std::string());
    return references.empty() ? cppmicroservices::ServiceReferenceU() : pick(references);
  }
  unsigned indent() { return std::uniform_int_distribution<unsigned>(0, 8)(random); }
  // A load that an exception ends may leave holds under a name it had not yet remembered.
  void interruptedLoad(const Texts& names) {
    const std::lock_guard<std::mutex> lock(shared.loadedMutex);
    shared.interruptedNames.insert(names.begin(), names.end());
  }
  void interruptedReload() { shared.reloadInterrupted = true; }

private:
  template <class T> const T& pick(const std::vector<T>& values) {
    return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
  }
  template <class Make> Texts several(Make make) {
    Texts names(std::uniform_int_distribution<std::size_t>(0, 3)(random));
    std::generate(names.begin(), names.end(), make);
    return names;
  }

  Shared& shared;
  std::mt19937& random;
};

struct Operation {
  const char* name;
  unsigned weight;
  std::function<void(Call&)> run;
};

// Every public method of the container; starts and loads weigh more, so that the container has
// something recorded and held most of the time.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> all{
      {"startAllBundles", 2, [](Call& c) { c.container().startAllBundles(); }},
      {"startBundles(table)", 2, [](Call& c) { c.container().startBundles(c.table()); }},
      {"startBundles(names)", 2, [](Call& c) { c.container().startBundles(c.bundleNames()); }},
      {"startBundle", 3, [](Call& c) { c.container().startBundle(c.bundleName()); }},
      {"stopAllBundles", 1, [](Call& c) { c.container().stopAllBundles(); }},
      {"stopBundles", 1, [](Call& c) { c.container().stopBundles(c.bundleNames()); }},
      {"stopBundle", 2, [](Call& c) { c.container().stopBundle(c.bundleName()); }},
      {"restartBundle", 2, [](Call& c) { c.container().restartBundle(c.location()); }},
      {"reload", 1,
       [](Call& c) {
         try {
           c.container().reload();
         } catch (...) {
           c.interruptedReload();
           throw;
         }
       }},
      {"unload", 1, [](Call& c) { c.container().unload(); }},
      {"loadAllServices", 2, [](Call& c) { c.container().loadAllServices(); }},
      {"loadServices(table)", 2, [](Call& c) { c.container().loadServices(c.table()); }},
      {"loadServices(names)", 2,
       [](Call& c) {
         const Texts names = c.serviceNames();
         try {
           c.container().loadServices(names);
         } catch (...) {
           c.interruptedLoad(names);
           throw;
         }
       }},
      {"loadService", 3,
       [](Call& c) {
         const std::string name = c.serviceName();
         try {
           c.container().loadService(name);
         } catch (...) {
           c.interruptedLoad({name});
           throw;
         }
       }},
      {"unloadAllServices", 1,
       [](Call& c) {
         const ReleasingAtTopLevel releasing;
         c.container().unloadAllServices();
       }},
      {"unloadServices", 1,
       [](Call& c) {
         const Texts names = c.serviceNames();
         const ReleasingAtTopLevel releasing;
         c.container().unloadServices(names);
       }},
      {"unloadService", 2,
       [](Call& c) {
         const std::string name = c.serviceName();
         const ReleasingAtTopLevel releasing;
         c.container().unloadService(name);
       }},
      {"listManuallyLoadedBundles", 1, [](Call& c) { c.container().listManuallyLoadedBundles(); }},
      {"listManuallyLoadedServices", 1, [](Call& c) { c.container().listManuallyLoadedServices(); }},
      {"getMicroServicesString", 1, [](Call& c) { c.container().getMicroServicesString(); }},
      {"printAllBundles(stream)", 1,
       [](Call& c) {
         std::stringstream out;
         c.container().printAllBundles(out);
       }},
      {"printAllBundles()", 1, [](Call& c) { std::as_const(c.container()).printAllBundles(); }},
      {"printBundleProperties", 1,
       [](Call& c) { std::as_const(c.container()).printBundleProperties(c.location()); }},
      {"printAllServices(stream)", 1,
       [](Call& c) {
         std::stringstream out;
         c.container().printAllServices(out);
       }},
      {"printAllServices()", 1, [](Call& c) { std::as_const(c.container()).printAllServices(); }},
      {"printBundleServices(stream, bundle)", 1,
       [](Call& c) {
         std::stringstream out;
         c.container().printBundleServices(out, c.anyBundle());
       }},
      {"printBundleServices(location, indent)", 1,
       [](Call& c) { std::as_const(c.container()).printBundleServices(c.location(), c.indent()); }},
      {"printBundleServices(bundle, indent)", 1,
       [](Call& c) { std::as_const(c.container()).printBundleServices(c.anyBundle(), c.indent()); }},
      {"printService(stream, reference)", 1,
       [](Call& c) {
         auto reference = c.anyReference();
         if (reference) {
           std::stringstream out;
           c.container().printService(out, reference);
         }
       }},
      {"printService(reference)", 1,
       [](Call& c) {
         auto reference = c.anyReference();
         if (reference) {
           std::as_const(c.container()).printService(reference);
         }
       }},
      {"printServiceProperties", 1, [](Call& c) { c.container().printServiceProperties(c.serviceName()); }},
  };
  return all;
}

// Threads that only write service reports, while the framework thread stops and starts the
// bundles whose services they list.
constexpr std::size_t kReporters = 3;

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

class StressTest : public FrameworkTest {
protected:
  // Whether the framework's two views of use agree: each bundle's services in use, and each
  // service's using bundles.
  ::testing::AssertionResult useTrackingAgrees() {
    for (const auto& bundle : context.GetBundles()) {
      for (const auto& reference : bundle.GetServicesInUse()) {
        const auto users = reference.GetUsingBundles();
        if (std::find(users.begin(), users.end(), bundle) == users.end()) {
          return ::testing::AssertionFailure()
                 << bundle.GetSymbolicName() << " uses a service that does not list it";
        }
      }
    }
    for (const auto& reference : context.GetServiceReferences(std::string(), std::string())) {
      for (const auto& user : reference.GetUsingBundles()) {
        const auto used = user.GetServicesInUse();
        if (std::find(used.begin(), used.end(), reference) == used.end()) {
          return ::testing::AssertionFailure()
                 << "a service lists " << user.GetSymbolicName() << " as a user, which does not list it";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The services that the framework counts as used by the container's bundle; the test itself
  // obtains nothing through that context.
  std::vector<cppmicroservices::ServiceReferenceU> heldByContainer() {
    return context.GetBundle().GetServicesInUse();
  }

  // Starts and stops the st_plain_ bundles straight through the framework until `done`. It
  // leaves the st_caller_ bundles alone: their activators wait for the container's lock, while a
  // container call that holds it may be waiting for that very bundle's start or stop.
  void changeBehindTheBack(const std::vector<cppmicroservices::Bundle>& bundles,
                           const std::atomic<bool>& done, Watchdog& watchdog, std::size_t slot,
                           Outcomes& outcomes) {
    std::mt19937 random(settings.seed);
    while (!done.load()) {
      auto bundle = bundles[std::uniform_int_distribution<std::size_t>(0, bundles.size() - 1)(random)];
      watchdog.enter(slot, "Bundle::Start or Bundle::Stop");
      try {
        if (bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE) {
          bundle.Stop();
        } else {
          bundle.Start();
        }
      } catch (const std::exception& error) {
        outcomes.failed("framework Start/Stop", error);
      }
      watchdog.leave(slot);
      ++frameworkCalls;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // One reporter: the service reports in turn until `done`; whatever they throw is a fault.
  void reportUntilDone(MicroServicesContainer& container, const Texts& locations,
                       const std::atomic<bool>& done, Watchdog& watchdog, std::size_t slot,
                       Outcomes& outcomes) {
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
          std::as_const(container).printAllServices();
          break;
        }
        case 2:
          name = "report race: printBundleServices(location, indent)";
          std::as_const(container).printBundleServices(locations[round % locations.size()], 2);
          break;
        default:
          name = "report race: printServiceProperties";
          container.printServiceProperties("st::Plain");
          break;
        }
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

  // One worker: random calls until its count is done or the time cap is reached.
  void callAtRandom(Shared& shared, Watchdog& watchdog, std::size_t slot, Clock::time_point deadline) {
    const auto& table = operations();
    std::vector<unsigned> weighted;
    for (std::size_t operation = 0; operation < table.size(); ++operation) {
      weighted.insert(weighted.end(), table[operation].weight, static_cast<unsigned>(operation));
    }
    std::mt19937 random(settings.seed + 1 + static_cast<unsigned>(slot));
    Call call(shared, random);
    for (unsigned done = 0; done < settings.callsPerThread && Clock::now() < deadline; ++done) {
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
      ++calls[static_cast<std::size_t>(&operation - table.data())];
    }
  }

  const Settings settings{};
  BundleDir dir;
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
    if (bundle.GetSymbolicName().rfind("st_plain_", 0) == 0) {
      plainBundles.push_back(bundle);
    }
  }
  ASSERT_EQ(plainBundles.size(), 3U);

  Watchdog watchdog(settings.noProgressLimit, watchedThreads(settings.threads));
  const std::size_t frameworkSlot = settings.threads;
  const std::size_t mainSlot = settings.threads + 1;
  const LogCapture log;
  const std::size_t firstReporterSlot = settings.threads + 2;
  const auto hook = std::make_shared<CallbackHook>();
  hook->restartsItself("st_caller_a", locations.front());
  auto hookRegistration = context.RegisterService<st::ContainerHook>(hook);
  {
    MicroServicesContainer container(context, dir.hostPath());
    hook->attach(&container);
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
      const SilencedConsole quiet;
      std::atomic<bool> workersDone{false};
      std::thread behindTheBack(
          [&] { changeBehindTheBack(plainBundles, workersDone, watchdog, frameworkSlot, shared.outcomes); });
      std::vector<std::thread> reporters;
      for (std::size_t slot = firstReporterSlot; slot < firstReporterSlot + kReporters; ++slot) {
        reporters.emplace_back([&, slot] {
          reportUntilDone(container, locations, workersDone, watchdog, slot, shared.outcomes);
        });
      }
      std::vector<std::thread> workers;
      for (std::size_t slot = 0; slot < settings.threads; ++slot) {
        workers.emplace_back([&, slot] { callAtRandom(shared, watchdog, slot, start + settings.timeCap); });
      }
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
      EXPECT_GT(calls[operation].load(), 0U) << operations()[operation].name << " was never called";
    }
    std::printf(
        "stress: %u threads, %u container calls, %u calls from activators, %u probes during releases, "
        "%u direct starts/stops, %u reports beside them, %u restarts from an activator's own start, "
        "%.1f s, seed %u, %zu log records\n",
        settings.threads, total, hook->calls(), hook->releaseProbes(), frameworkCalls.load(), reports.load(),
        hook->restartsFromStart(), elapsed.count(), settings.seed, log.records().size());
    std::printf("calls that threw:\n%s", shared.outcomes.summary().c_str());
    EXPECT_EQ(shared.outcomes.faultList(), Texts{});
    EXPECT_EQ(hook->errors(), Texts{});
    EXPECT_EQ(hook->changedUnderLock(), 0U)
        << "registries changed while an activator ran under the container's lock";
    EXPECT_GT(hook->releaseProbes(), 0U);
    EXPECT_GT(reports.load(), 0U);
    EXPECT_GT(hook->restartsFromStart(), 0U);
    // The self-restart reaches a start of the bundle whose start is running, and that is refused.
    EXPECT_FALSE(log.matching("Refused to start bundle " + locations.front()).empty());
    EXPECT_EQ(hook->blockedDuringRelease(), 0U)
        << "a top-level unload gave an object back under the container's lock";

    watchdog.enter(mainSlot, "the checks after the run");
    // Every hold is found again by a remembered name, or by the name of a load that an exception
    // interrupted; a reload that was interrupted may have been loading any remembered name. What
    // the framework still counts as used by the container after that is a registration that the
    // container holds without a record of it.
    EXPECT_TRUE(useTrackingAgrees());
    for (const auto& location : container.listManuallyLoadedBundles()) {
      EXPECT_TRUE(location.empty() || !context.GetBundles(location).empty())
          << location << " is recorded but not installed";
    }
    container.unloadAllServices();
    container.unloadServices(Texts(shared.interruptedNames.begin(), shared.interruptedNames.end()));
    if (!shared.reloadInterrupted) {
      EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
    }
    container.unloadServices(Texts(shared.loadNames.begin(), shared.loadNames.end()));
    EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
    for (const auto& reference : heldByContainer()) {
      ADD_FAILURE() << "service " << reference.GetProperty(cppmicroservices::Constants::SERVICE_ID).ToString()
                    << " " << reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS).ToString()
                    << " is used but not held";
    }

    // After the chaos, the container works as a new one would: with nothing changing behind its
    // back, every hold is found again by a remembered name, and unload empties it.
    const auto loadEverything = [&container] {
      container.startAllBundles();
      container.loadAllServices();
      container.loadService("st::Plain");
      container.loadService("");
    };
    loadEverything();
    EXPECT_FALSE(heldByContainer().empty());
    container.unloadAllServices();
    EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
    EXPECT_TRUE(heldByContainer().empty());
    loadEverything();
    container.unload();
    EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
    EXPECT_TRUE(heldByContainer().empty());
    for (const auto& location : container.listManuallyLoadedBundles()) {
      EXPECT_EQ(location, "") << "a recorded bundle did not stop";
    }
    for (const auto& location : locations) {
      for (const auto& bundle : context.GetBundles(location)) {
        EXPECT_NE(bundle.GetState(), cppmicroservices::Bundle::STATE_ACTIVE)
            << location << " is still active";
      }
    }
    EXPECT_TRUE(useTrackingAgrees());

    hook->attach(nullptr);
    hookRegistration.Unregister();
  }
  EXPECT_TRUE(heldByContainer().empty());
  watchdog.leave(mainSlot);
}

} // namespace
} // namespace relay::test
