#include "support/bounded_run.h"
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"
#include "support/lock_wait.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using cppmicroservices::any_cast;
using cppmicroservices::Bundle;
using cppmicroservices::InterfaceMapConstPtr;
using cppmicroservices::ServiceRegistrationBase;
using testing::ElementsAre;
using testing::IsEmpty;

class Greeter : public fw_test::IGreeter {
public:
  explicit Greeter(std::string text) : greeting(std::move(text)) {}
  std::string greet() const override { return greeting; }

private:
  std::string greeting;
};

// Makes one greeter per bundle, naming the bundle, and records every call.
class GreeterFactory : public cppmicroservices::ServiceFactory {
public:
  InterfaceMapConstPtr GetService(const Bundle& bundle, const ServiceRegistrationBase&) override {
    const std::lock_guard<std::mutex> lock(mutex);
    made.push_back(bundle.GetSymbolicName());
    if (returnNull) {
      return nullptr;
    }
    return cppmicroservices::MakeInterfaceMap<fw_test::IGreeter>(
        std::make_shared<Greeter>("for " + bundle.GetSymbolicName()));
  }

  void UngetService(const Bundle& bundle, const ServiceRegistrationBase&,
                    const InterfaceMapConstPtr& service) override {
    const std::lock_guard<std::mutex> lock(mutex);
    returned.push_back(bundle.GetSymbolicName());
    returnedGreeting = cppmicroservices::ExtractInterface<fw_test::IGreeter>(service)->greet();
    ungetThread = std::this_thread::get_id();
    if (throwOnUnget) {
      throw std::runtime_error("unget refused");
    }
  }

  std::mutex mutex;
  bool returnNull = false;
  bool throwOnUnget = false;
  std::vector<std::string> made;
  std::vector<std::string> returned;
  std::string returnedGreeting;
  std::thread::id ungetThread;
};

// Holds every GetService call until `parties` calls are inside it at once (or a deadline passes),
// so that the framework's own work around the calls races as it can between threads. Records
// each object it makes without keeping it, and each object given back.
class RendezvousFactory : public cppmicroservices::ServiceFactory {
public:
  explicit RendezvousFactory(int count) : parties(count) {}

  InterfaceMapConstPtr GetService(const Bundle&, const ServiceRegistrationBase&) override {
    std::unique_lock<std::mutex> lock(mutex);
    const InterfaceMapConstPtr object = cppmicroservices::MakeInterfaceMap<fw_test::IGreeter>(
        std::make_shared<Greeter>("object " + std::to_string(made.size())));
    made.push_back(object);
    ++inside;
    met.notify_all();
    if (!met.wait_for(lock, std::chrono::seconds(10), [this] { return inside >= parties; })) {
      timedOut = true;
    }
    return object;
  }

  void UngetService(const Bundle&, const ServiceRegistrationBase&,
                    const InterfaceMapConstPtr& service) override {
    const std::lock_guard<std::mutex> lock(mutex);
    returned.push_back(cppmicroservices::ExtractInterface<fw_test::IGreeter>(service)->greet());
  }

  const int parties;
  std::mutex mutex;
  std::condition_variable met;
  int inside = 0;
  bool timedOut = false;
  std::vector<std::weak_ptr<const cppmicroservices::InterfaceMap>> made;
  std::vector<std::string> returned;
};

// Numbers the objects it makes and notes which thread gave each one back.
class NumberingFactory : public cppmicroservices::ServiceFactory {
public:
  InterfaceMapConstPtr GetService(const Bundle&, const ServiceRegistrationBase&) override {
    const std::lock_guard<std::mutex> lock(mutex);
    return cppmicroservices::MakeInterfaceMap<fw_test::IGreeter>(
        std::make_shared<Greeter>(std::to_string(made++)));
  }

  void UngetService(const Bundle&, const ServiceRegistrationBase&,
                    const InterfaceMapConstPtr& service) override {
    const std::lock_guard<std::mutex> lock(mutex);
    returned.push_back(std::stoi(cppmicroservices::ExtractInterface<fw_test::IGreeter>(service)->greet()));
    returnedBy.push_back(std::this_thread::get_id());
  }

  std::mutex mutex;
  int made = 0;
  std::vector<int> returned;
  std::vector<std::thread::id> returnedBy;
};

class ServiceFactoryTest : public relay::test::FrameworkTest {
protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    registration = context.RegisterService<fw_test::IGreeter>(cppmicroservices::ToFactory(factory));
    reference = registration.GetReference();
  }

  // A started bundle without activator, whose context lets the test act as that bundle.
  Bundle startPlain() {
    auto bundle = context.InstallBundles(dir.add("fw_plain")).at(0);
    bundle.Start();
    return bundle;
  }

  std::shared_ptr<GreeterFactory> factory = std::make_shared<GreeterFactory>();
  cppmicroservices::ServiceRegistration<fw_test::IGreeter> registration;
  cppmicroservices::ServiceReference<fw_test::IGreeter> reference;
  relay::test::BundleDir dir;
};

TEST_F(ServiceFactoryTest, TheRegistrationIsBundleScoped) {
  EXPECT_EQ(any_cast<std::string>(reference.GetProperty("service.scope")), "bundle");
  const auto classes = any_cast<std::vector<std::string>>(reference.GetProperty("objectclass"));
  EXPECT_THAT(classes, ElementsAre("org.cppmicroservices.factory", "fw_test::IGreeter"));
  EXPECT_EQ(context.GetServiceReferences<fw_test::IGreeter>().size(), 1u);
}

TEST_F(ServiceFactoryTest, AsksTheFactoryOncePerBundleAndGivesBackOnTheReleasingThread) {
  auto first = context.GetService(reference);
  auto second = context.GetService(reference);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->greet(), "for system_bundle");
  EXPECT_THAT(factory->made, ElementsAre("system_bundle"));

  first.reset();
  EXPECT_THAT(factory->returned, IsEmpty());
  std::thread releaser([&second] { second.reset(); });
  const auto releaserId = releaser.get_id();
  releaser.join();
  EXPECT_THAT(factory->returned, ElementsAre("system_bundle"));
  EXPECT_EQ(factory->returnedGreeting, "for system_bundle");
  EXPECT_EQ(factory->ungetThread, releaserId);
  EXPECT_THAT(reference.GetUsingBundles(), IsEmpty());

  auto again = context.GetService(reference);
  EXPECT_THAT(factory->made, ElementsAre("system_bundle", "system_bundle"));
}

TEST_F(ServiceFactoryTest, EachBundleGetsItsOwnObject) {
  auto plain = startPlain();
  auto mine = context.GetService(reference);
  auto theirs = plain.GetBundleContext().GetService(reference);
  ASSERT_TRUE(mine);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(mine->greet(), "for system_bundle");
  EXPECT_EQ(theirs->greet(), "for fw_plain");
  EXPECT_THAT(reference.GetUsingBundles(), testing::UnorderedElementsAre(framework, plain));

  theirs.reset();
  EXPECT_THAT(factory->returned, ElementsAre("fw_plain"));
  EXPECT_THAT(reference.GetUsingBundles(), ElementsAre(framework));
}

TEST_F(ServiceFactoryTest, StoppingTheUsingBundleGivesItsObjectBack) {
  auto plain = startPlain();
  auto held = plain.GetBundleContext().GetService(reference);
  ASSERT_TRUE(held);
  plain.Stop();
  EXPECT_THAT(factory->returned, ElementsAre("fw_plain"));
  EXPECT_THAT(reference.GetUsingBundles(), IsEmpty());
  EXPECT_EQ(held->greet(), "for fw_plain");
}

TEST_F(ServiceFactoryTest, UnregisteringGivesEveryObjectBack) {
  auto plain = startPlain();
  auto mine = context.GetService(reference);
  auto theirs = plain.GetBundleContext().GetService(reference);
  registration.Unregister();
  EXPECT_THAT(factory->returned, testing::UnorderedElementsAre("system_bundle", "fw_plain"));
  EXPECT_EQ(mine->greet(), "for system_bundle");
}

TEST_F(ServiceFactoryTest, AnExceptionFromUngetServiceIsSwallowed) {
  factory->throwOnUnget = true;
  auto held = context.GetService(reference);
  EXPECT_NO_THROW(held.reset());
  EXPECT_THAT(factory->returned, ElementsAre("system_bundle"));
  EXPECT_THAT(reference.GetUsingBundles(), IsEmpty());
}

TEST_F(ServiceFactoryTest, ANullObjectStillMakesTheBundleAUser) {
  factory->returnNull = true;
  const auto held = context.GetService(reference);
  EXPECT_FALSE(held);
  EXPECT_THAT(reference.GetUsingBundles(), ElementsAre(framework));
}

// Two threads of one bundle both miss the bundle's object and both ask the factory: the first
// object recorded is the one both threads get; the other is dropped, without UngetService, as the
// framework never handed it out. Only the object handed out comes back, once, when both let go.
TEST_F(ServiceFactoryTest, ThreadsOfOneBundleRacingShareTheFirstObjectAndDropTheOther) {
  const auto racing = std::make_shared<RendezvousFactory>(2);
  const auto raced = context.RegisterService<fw_test::IGreeter>(cppmicroservices::ToFactory(racing));
  const auto racedReference = raced.GetReference();
  std::shared_ptr<fw_test::IGreeter> first;
  std::shared_ptr<fw_test::IGreeter> second;
  relay::test::runBounded(relay::test::kDeadlockLimit, "two threads obtaining one factory service", [&] {
    std::thread other([&] { second = context.GetService(racedReference); });
    first = context.GetService(racedReference);
    other.join();
  });

  ASSERT_FALSE(racing->timedOut) << "the factory was not asked from both threads at once";
  ASSERT_EQ(racing->made.size(), 2u);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_THAT(racing->returned, IsEmpty());
  const auto kept = first->greet();
  const auto dropped = kept == "object 0" ? 1 : 0;
  EXPECT_TRUE(racing->made[dropped].expired()) << "the object nobody got is still alive";
  EXPECT_THAT(racedReference.GetUsingBundles(), ElementsAre(framework));

  first.reset();
  EXPECT_THAT(racing->returned, IsEmpty());
  second.reset();
  EXPECT_THAT(racing->returned, ElementsAre(kept));
  EXPECT_THAT(racedReference.GetUsingBundles(), IsEmpty());
}

// A one-way signal with a bounded wait, so that a step that never comes fails the test.
class Latch {
public:
  void open() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, relay::test::kDeadlockLimit, [this] { return m_open; });
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// A property value whose copy, once armed, says so and waits: the framework copies a property for
// GetProperty under the registration's lock, which the copying thread then holds until let go.
struct PropertyGate {
  struct State {
    std::atomic<bool> armed{false};
    Latch inside;
    Latch letGo;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  PropertyGate() = default;
  PropertyGate(const PropertyGate& other) : state(other.state) {
    if (state->armed.exchange(false)) {
      state->inside.open();
      state->letGo.wait();
    }
  }
  PropertyGate& operator=(const PropertyGate&) = default;
  friend bool operator==(const PropertyGate& a, const PropertyGate& b) { return a.state == b.state; }
  friend std::ostream& operator<<(std::ostream& out, const PropertyGate&) { return out << "gate"; }
};

// Numbers its objects; the first call waits inside until let go. Notes which thread gave each
// object back.
class HeldFirstFactory : public cppmicroservices::ServiceFactory {
public:
  InterfaceMapConstPtr GetService(const Bundle&, const ServiceRegistrationBase&) override {
    int number = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      number = made++;
    }
    if (number == 0) {
      firstInside.open();
      firstLetGo.wait();
      firstReturning = true;
    }
    return cppmicroservices::MakeInterfaceMap<fw_test::IGreeter>(
        std::make_shared<Greeter>(std::to_string(number)));
  }

  void UngetService(const Bundle&, const ServiceRegistrationBase&,
                    const InterfaceMapConstPtr& service) override {
    const std::lock_guard<std::mutex> lock(mutex);
    returned.push_back(std::stoi(cppmicroservices::ExtractInterface<fw_test::IGreeter>(service)->greet()));
    returnedBy.push_back(std::this_thread::get_id());
  }

  Latch firstInside;
  Latch firstLetGo;
  std::atomic<bool> firstReturning{false};
  std::mutex mutex;
  int made = 0;
  std::vector<int> returned;
  std::vector<std::thread::id> returnedBy;
};

// One thread of the bundle lets go of its only pointer while another thread of the bundle, which
// asked before that pointer was handed out, records the object its factory call made: the new
// object is recorded before the release has reached the registration. The old object must come
// back once, on the thread that let go, never on the thread that only obtained.
//
// In-tree the order is built on the registration's lock: a GetProperty held inside the copy of
// a property keeps it, the obtaining thread queues for it first and the releasing thread second,
// so the obtaining thread goes first when it is let go.
TEST_F(ServiceFactoryTest, ObtainingWhileTheLastPointerGoesGivesTheObjectBackOnceWhereItWasReleased) {
  const auto factoryService = std::make_shared<HeldFirstFactory>();
  PropertyGate gate;
  const auto held = context.RegisterService<fw_test::IGreeter>(cppmicroservices::ToFactory(factoryService),
                                                               {{"gate", cppmicroservices::Any(gate)}});
  const auto heldReference = held.GetReference();
  std::shared_ptr<fw_test::IGreeter> obtained;
  std::thread::id obtainerId;
  relay::test::CallOnAnotherThread obtainer([&] {
    obtainerId = std::this_thread::get_id();
    obtained = context.GetService(heldReference);
  });
  ASSERT_TRUE(factoryService->firstInside.wait());
  std::shared_ptr<fw_test::IGreeter> released = context.GetService(heldReference);
  ASSERT_EQ(released->greet(), "1");

  std::thread::id releaserId;
  const auto letGo = [&] {
    releaserId = std::this_thread::get_id();
    released.reset();
  };
  if (RELAY_FRAMEWORK_TEST_IN_TREE) {
    gate.state->armed = true;
    relay::test::CallOnAnotherThread lockHolder([&] { heldReference.GetProperty("gate"); });
    ASSERT_TRUE(gate.state->inside.wait());
    factoryService->firstLetGo.open();
    while (!factoryService->firstReturning) {
      std::this_thread::yield();
    }
    const std::uintptr_t obtainerWaitsOn = obtainer.lockWaitedOn();
    ASSERT_NE(obtainerWaitsOn, 0U) << "the obtaining thread did not wait for the registration";
    relay::test::CallOnAnotherThread releaser(letGo);
    EXPECT_EQ(releaser.lockWaitedOn(), obtainerWaitsOn) << "the releasing thread did not queue behind it";
    gate.state->letGo.open();
    lockHolder.finish();
    obtainer.finish();
    releaser.finish();
  } else {
    // Without a lock to build on, the release comes first; the outcome must be the same.
    relay::test::CallOnAnotherThread releaser(letGo);
    releaser.finish();
    factoryService->firstLetGo.open();
    obtainer.finish();
  }

  {
    const std::lock_guard<std::mutex> lock(factoryService->mutex);
    EXPECT_THAT(factoryService->returned, ElementsAre(1));
    EXPECT_THAT(factoryService->returnedBy, ElementsAre(releaserId));
  }
  ASSERT_TRUE(obtained);
  EXPECT_EQ(obtained->greet(), "0");
  EXPECT_THAT(heldReference.GetUsingBundles(), ElementsAre(framework));
  obtained.reset();
  const std::lock_guard<std::mutex> lock(factoryService->mutex);
  EXPECT_THAT(factoryService->returned, ElementsAre(1, 0));
  EXPECT_EQ(std::count(factoryService->returnedBy.begin(), factoryService->returnedBy.end(), obtainerId), 0)
      << "an object came back on the thread that only obtained";
}

} // namespace
