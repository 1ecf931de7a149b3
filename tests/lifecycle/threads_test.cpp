#include "lifecycle_fixture.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceInterface.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lifecycle_test {
/// Registered by the tests as a service factory, to run code when the container gives it back.
struct Gate {
  virtual ~Gate() = default;
};
} // namespace lifecycle_test

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using Texts = std::vector<std::string>;

// Generous, so that only a real deadlock makes a wait fail.
constexpr std::chrono::seconds waitLimit{30};

struct OpenGate final : lifecycle_test::Gate {};

// Runs its hook once, on the thread that gives the first object back.
class GateFactory final : public cppmicroservices::ServiceFactory {
public:
  explicit GateFactory(std::function<void()> onFirstRelease) : hook(std::move(onFirstRelease)) {}

  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    return cppmicroservices::MakeInterfaceMap<lifecycle_test::Gate>(std::make_shared<OpenGate>());
  }

  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {
    std::function<void()> once;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      once.swap(hook);
    }
    if (once) {
      once();
    }
  }

private:
  std::mutex mutex;
  std::function<void()> hook;
};

// A container call made on another thread and waited for a bounded time. A call that does not
// return in time keeps running and is joined at destruction, once what blocked it has let go.
class CallFromAnotherThread {
public:
  explicit CallFromAnotherThread(std::function<Texts()> call) {
    std::packaged_task<Texts()> task(std::move(call));
    auto result = task.get_future();
    thread = std::thread(std::move(task));
    returnedInTime = result.wait_for(waitLimit) == std::future_status::ready;
    if (returnedInTime) {
      value = result.get();
    }
  }
  ~CallFromAnotherThread() { thread.join(); }
  CallFromAnotherThread(const CallFromAnotherThread&) = delete;
  CallFromAnotherThread& operator=(const CallFromAnotherThread&) = delete;

  bool returnedInTime = false;
  Texts value;

private:
  std::thread thread;
};

// A worker that cannot finish in time means a deadlock: end the run instead of hanging it.
void finishOrAbort(std::future<void>& work, const char* what) {
  if (work.wait_for(waitLimit) != std::future_status::ready) {
    std::cerr << what << " did not finish in time" << std::endl;
    std::abort();
  }
  work.get();
}

// Giving the held services back is a phase of its own: another thread's call gets the lock
// there, and sees the bundles still recorded, since they are stopped only afterwards.
TEST_F(LifecycleTest, UnloadAndReloadLetOtherThreadsInBetweenTheirPhases) {
  const auto provider = dir.add("lc_provider");
  const std::pair<const char*, void (MicroServicesContainer::*)()> operations[] = {
      {"unload", &MicroServicesContainer::unload},
      {"reload", &MicroServicesContainer::reload},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    MicroServicesContainer container(context, dir.hostPath());
    std::unique_ptr<CallFromAnotherThread> call;
    const auto factory = std::make_shared<GateFactory>([&] {
      call = std::make_unique<CallFromAnotherThread>([&] { return container.listManuallyLoadedBundles(); });
    });
    auto registration = context.RegisterService<lifecycle_test::Gate>(cppmicroservices::ToFactory(factory));
    container.startBundle(provider);
    container.loadService(us_service_interface_iid<lifecycle_test::Gate>());

    (container.*operation)();

    ASSERT_TRUE(call);
    EXPECT_TRUE(call->returnedInTime);
    EXPECT_EQ(call->value, Texts{provider});
    call.reset();
    container.unload();
    registration.Unregister();
  }
}

TEST_F(LifecycleTest, ConcurrentRestartsAndLoadsLeaveConsistentRegistries) {
  const auto provider = dir.add("lc_provider");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(provider);
  container.loadService("lc::S1");

  auto restarts = std::async(std::launch::async, [&] {
    for (int round = 0; round < 20; ++round) {
      container.restartBundle(provider);
    }
  });
  auto loads = std::async(std::launch::async, [&] {
    for (int round = 0; round < 20; ++round) {
      container.loadService("lc::S1");
      container.listManuallyLoadedServices();
    }
  });
  finishOrAbort(restarts, "restartBundle");
  finishOrAbort(loads, "loadService");

  EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
  // A load that ran while a restart had let go of the lock may have kept a hold on an earlier
  // registration; the current one is held in any case.
  const auto current = onlyService("lc::S1");
  EXPECT_TRUE(heldByContainer(context, current));
  const auto held = container.listManuallyLoadedServices();
  EXPECT_FALSE(held.empty());
  EXPECT_EQ(held, Texts(held.size(), "[lc::S1]"));
  // Every held entry is reachable through a remembered name.
  container.unloadAllServices();
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
  EXPECT_FALSE(heldByContainer(context, current));
}

} // namespace
} // namespace relay::test
