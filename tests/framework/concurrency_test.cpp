/*
 * Puts the framework under load from several threads and then lets user code call back into it
 * from inside its own callbacks. In the first test, service threads register, query and obtain
 * while one thread starts and stops bundles and another obtains through a bundle that may be
 * stopping. Workers make no assertions: the service threads put messages into a shared list, and
 * the main thread checks that list and the framework's state after joining them all. The second
 * test runs on one thread and follows a service factory and a service destructor that both query
 * the framework while it is calling them.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/IllegalStateException.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using cppmicroservices::any_cast;
using cppmicroservices::Bundle;
using cppmicroservices::BundleContext;
using cppmicroservices::InterfaceMapConstPtr;
using cppmicroservices::ServiceRegistrationBase;
using testing::IsEmpty;

class Greeter : public fw_test::IGreeter {
public:
  std::string greet() const override { return "busy"; }
};

// Counts, per bundle, what it made and what came back, from any thread.
class CountingFactory : public cppmicroservices::ServiceFactory {
public:
  // Several threads can be in here at once, so the counts change only under the mutex. They are
  // keyed by the asking bundle: the service threads go through the framework's context and count
  // as "system_bundle".
  InterfaceMapConstPtr GetService(const Bundle& bundle, const ServiceRegistrationBase&) override {
    const std::lock_guard<std::mutex> lock(mutex);
    ++made[bundle.GetSymbolicName()];
    return cppmicroservices::MakeInterfaceMap<fw_test::IGreeter>(std::make_shared<Greeter>());
  }
  void UngetService(const Bundle& bundle, const ServiceRegistrationBase&,
                    const InterfaceMapConstPtr&) override {
    const std::lock_guard<std::mutex> lock(mutex);
    ++returned[bundle.GetSymbolicName()];
  }

  // Public because the test locks it too when it reads the two maps at the end.
  std::mutex mutex;
  std::map<std::string, int> made;
  std::map<std::string, int> returned;
};

// Collects what went wrong on the worker threads, for the main thread to report.
class Failures {
public:
  void add(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(what);
  }
  // Returns a copy made under the lock, so the caller can go through it without holding the mutex.
  std::vector<std::string> all() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }

private:
  mutable std::mutex mutex;
  std::vector<std::string> messages;
};

// An exception that leaves a thread's function ends the whole process, so the service threads run
// their work through here. The first exception also ends that thread's remaining iterations and
// leaves one message.
void guarded(Failures& failures, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    failures.add(e.what());
  }
}

long serviceId(const cppmicroservices::ServiceReferenceBase& reference) {
  return any_cast<long>(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID));
}

class FrameworkConcurrencyTest : public relay::test::FrameworkTest {
protected:
  relay::test::BundleDir dir;
};

TEST_F(FrameworkConcurrencyTest, ThreadsRegisterQueryObtainAndCycleBundlesAtOnce) {
  constexpr int kServiceThreads = 6;
  constexpr int kIterations = 200;
  std::vector<Bundle> bundles;
  // The order matters: a thread further down takes bundles[2] to be fw_plain.
  for (const auto* name : {"fw_provider", "fw_consumer", "fw_plain", "fw_stop_throws"}) {
    bundles.push_back(context.InstallBundles(dir.add(name)).at(0));
  }
  const auto factory = std::make_shared<CountingFactory>();
  auto factoryRegistration = context.RegisterService<fw_test::IGreeter>(cppmicroservices::ToFactory(factory),
                                                                        {{"fw.factory", true}});
  const auto factoryReference = factoryRegistration.GetReference();

  Failures failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kServiceThreads; ++t) {
    // The loop variable is captured by value because it changes while the threads start. The rest
    // is captured by reference and outlives the threads, as they are joined before the test
    // returns.
    threads.emplace_back([&, t] {
      guarded(failures, [&] {
        // Keeps services alive past their registration. At i = 0 each greeter obtained is held
        // while its service is unregistered, and i = 1 lets them go; at i = 3 the list is cleared
        // just before unregistering. The vector dies with the work function, so nothing is held
        // after the join.
        std::vector<std::shared_ptr<fw_test::IGreeter>> held;
        for (int i = 0; i < kIterations; ++i) {
          auto registration = context.RegisterService<fw_test::IGreeter>(
              std::make_shared<Greeter>(), {{"fw.thread", t}, {"fw.iteration", i}});
          const auto mine = registration.GetReference();
          const auto id = std::to_string(serviceId(mine));
          // Only this thread unregisters this service, so exactly one match is due however busy
          // the others are.
          if (context.GetServiceReferences("", "(service.id=" + id + ")").size() != 1) {
            failures.add("service " + id + " not found by its id");
          }
          const auto ofThread =
              context.GetServiceReferences<fw_test::IGreeter>("(fw.thread=" + std::to_string(t) + ")");
          if (std::find(ofThread.begin(), ofThread.end(), mine) == ofThread.end()) {
            failures.add("service " + id + " not found by its thread");
          }
          // The list is a snapshot and may name services of other threads that go away meanwhile.
          // A null result and std::invalid_argument are both accepted for those.
          for (const auto& reference : context.GetServiceReferences<fw_test::IGreeter>()) {
            try {
              if (auto service = context.GetService(reference)) {
                service->greet();
                if (i % 3 == 0) {
                  held.push_back(std::move(service));
                }
              }
            } catch (const std::invalid_argument&) {
              // Unregistered by another thread between the query and the call.
            }
          }
          held.push_back(context.GetService(factoryReference));
          if (i % 2 == 1) {
            held.clear();
          }
          registration.Unregister();
        }
      });
    });
  }
  // With four bundles, 200 iterations give each one 50 turns, and each turn flips the bundle
  // between active and stopped.
  threads.emplace_back([&] {
    for (int i = 0; i < kIterations; ++i) {
      auto& bundle = bundles[static_cast<std::size_t>(i) % bundles.size()];
      try {
        bundle.GetState() == Bundle::STATE_ACTIVE ? bundle.Stop() : bundle.Start();
      } catch (const std::runtime_error&) {
        // fw_stop_throws refuses to stop; fw_consumer may miss a provider stopping under it.
      }
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kIterations; ++i) {
      try {
        BundleContext plainContext = bundles[2].GetBundleContext();
        // The context is invalid while fw_plain is not running, so that turn is skipped. Otherwise
        // the service is released at the end of this block, which makes the bundle take and give
        // back the factory's object again and again.
        if (plainContext) {
          auto service = plainContext.GetService(factoryReference);
          plainContext.GetServiceReferences("", "(fw.factory=true)");
        }
      } catch (const cppmicroservices::IllegalStateException&) {
        // fw_plain stopped between the check and the call.
      }
    }
  });
  // The checks below need this: only now are all locals of the workers destroyed, so no service is
  // still held by them.
  for (auto& thread : threads) {
    thread.join();
  }

  EXPECT_THAT(failures.all(), IsEmpty());
  EXPECT_THAT(context.GetServiceReferences("", "(fw.thread=*)"), IsEmpty());
  EXPECT_THAT(framework.GetServicesInUse(), IsEmpty());
  // Only the framework is ruled out as a user here, since other bundles may still be active. That
  // nobody uses the factory is checked once they have been stopped.
  EXPECT_THAT(factoryReference.GetUsingBundles(), testing::Not(testing::Contains(framework)));

  for (auto& bundle : bundles) {
    try {
      bundle.Stop();
    } catch (const std::runtime_error&) {
      // fw_stop_throws, which is stopped all the same.
    }
    // Resolved rather than installed, because the cycling thread has tried to start each of the
    // four by now.
    EXPECT_EQ(bundle.GetState(), Bundle::STATE_RESOLVED);
    EXPECT_THAT(bundle.GetRegisteredServices(), IsEmpty());
    EXPECT_THAT(bundle.GetServicesInUse(), IsEmpty());
  }
  // The factory's registration is the only one that the test never withdraws.
  const auto remaining = context.GetServiceReferences("");
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0], factoryReference);
  EXPECT_THAT(factoryReference.GetUsingBundles(), IsEmpty());
  const std::lock_guard<std::mutex> lock(factory->mutex);
  // Racing first uses of one bundle may each ask the factory (the real framework does), so only
  // the bound holds for every framework.
  EXPECT_GT(factory->returned["system_bundle"], 0);
  EXPECT_LE(factory->returned["system_bundle"], factory->made["system_bundle"]);
}

// A factory and a service destructor that call back into the framework on the calling thread.
class ReentrantFactory : public cppmicroservices::ServiceFactory {
public:
  explicit ReentrantFactory(BundleContext frameworkContext) : context(std::move(frameworkContext)) {}

  // Here `found` counts the ICounter services, and the first of them is kept in `counter`, so the
  // factory holds another service while its own is being made.
  InterfaceMapConstPtr GetService(const Bundle&, const ServiceRegistrationBase&) override {
    const auto others = context.GetServiceReferences<fw_test::ICounter>();
    found = others.size();
    if (!others.empty()) {
      counter = context.GetService(others.front());
    }
    return cppmicroservices::MakeInterfaceMap<fw_test::IGreeter>(std::make_shared<Greeter>());
  }
  // Here `found` counts every registered service, unlike in GetService. The counter is released
  // first, which leaves the framework's registration as its only owner.
  void UngetService(const Bundle&, const ServiceRegistrationBase&, const InterfaceMapConstPtr&) override {
    counter.reset();
    found = context.GetServiceReferences("").size();
  }

  // The test resets this at its end, so that the factory does not keep a framework context beyond
  // it.
  BundleContext context;
  std::shared_ptr<fw_test::ICounter> counter;
  std::size_t found = 0;
};

class Counter : public fw_test::ICounter {
public:
  explicit Counter(std::function<void()> callback) : onDestroy(std::move(callback)) {}
  // Runs on whichever thread drops the last reference. Copying is deleted because each copy would
  // run the callback again.
  ~Counter() override { onDestroy(); }
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;
  int count() const override { return 3; }

private:
  std::function<void()> onDestroy;
};

TEST_F(FrameworkConcurrencyTest, UserCodeMayCallTheFrameworkFromInsideItsCallbacks) {
  std::size_t seenByDestructor = 0;
  // The added 1 tells "ran and saw nothing" (1) from "never ran" (0). The callback writes to a
  // local variable, so the counter has to be destroyed before the test returns.
  auto counterRegistration = context.RegisterService<fw_test::ICounter>(std::make_shared<Counter>(
      [this, &seenByDestructor] { seenByDestructor = context.GetServiceReferences("").size() + 1; }));
  const auto factory = std::make_shared<ReentrantFactory>(context);
  auto registration = context.RegisterService<fw_test::IGreeter>(cppmicroservices::ToFactory(factory));

  auto greeter = context.GetService(registration.GetReference());
  ASSERT_TRUE(greeter);
  EXPECT_EQ(factory->found, 1u);
  ASSERT_TRUE(factory->counter);
  EXPECT_EQ(factory->counter->count(), 3);

  // Dropping the only reference makes the framework call UngetService, which still sees two
  // services: the counter and the factory.
  greeter.reset();
  EXPECT_EQ(factory->found, 2u);
  EXPECT_FALSE(factory->counter);

  // The factory has let go of the counter, so this destroys it. Its destructor no longer finds its
  // own service, only the factory's: 1 + 1 = 2.
  counterRegistration.Unregister();
  EXPECT_EQ(seenByDestructor, 2u);
  registration.Unregister();
  factory->context = nullptr;
}

} // namespace
