#include "support/bounded_run.h"
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/bl_activator_hooks.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using cppmicroservices::Bundle;
using testing::HasSubstr;

// bl_hooked installed, with its hooks registered: it calls them from its activator.
class LifecycleWaitsTest : public relay::test::FrameworkTest {
protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    context.RegisterService<test_interfaces::BlActivatorHooks>(hooks);
    bundle = context.InstallBundles(dir.add("bl_hooked")).at(0);
  }
  void TearDown() override {
    hooks->onStart = nullptr;
    hooks->onStop = nullptr;
    FrameworkTest::TearDown();
  }

  std::string state() const {
    std::ostringstream text;
    text << bundle.GetState();
    return text.str();
  }

  relay::test::BundleDir dir;
  std::shared_ptr<test_interfaces::BlActivatorHooks> hooks =
      std::make_shared<test_interfaces::BlActivatorHooks>();
  Bundle bundle;
};

// Where the installed framework waits for good, for a start or stop that cannot end while the
// calling thread waits, this one throws.
TEST_F(LifecycleWaitsTest, StartingOrStoppingABundleFromItsOwnActivatorThrows) {
  struct Case {
    const char* label;
    bool inStart;
    bool nestedStart;
    const char* stateAfter;
  };
  const Case cases[] = {{"Start from Start", true, true, "ACTIVE"},
                        {"Stop from Start", true, false, "ACTIVE"},
                        {"Start from Stop", false, true, "RESOLVED"},
                        {"Stop from Stop", false, false, "RESOLVED"}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.label);
    std::string refusal = "nothing thrown";
    auto& slot = entry.inStart ? hooks->onStart : hooks->onStop;
    slot = [&] {
      try {
        entry.nestedStart ? bundle.Start() : bundle.Stop();
      } catch (const std::runtime_error& error) {
        refusal = error.what();
      }
    };
    if (!entry.inStart) {
      bundle.Start();
    }
    relay::test::runBounded(relay::test::kDeadlockLimit, entry.label,
                            [&] { entry.inStart ? bundle.Start() : bundle.Stop(); });
    slot = nullptr;

    EXPECT_EQ(refusal, "Bundle bl_hooked (location=" + bundle.GetLocation() +
                           "): cannot be started or stopped on this thread while its own start or stop is "
                           "running on it");
    EXPECT_EQ(state(), entry.stateAfter);
    bundle.Stop();
  }
}

// Thread B starts the bundle, whose activator then waits for a lock that thread A holds while A
// stops the bundle: each waits for the other. A's wait ends with an error naming that cycle.
TEST_F(LifecycleWaitsTest, AWaitForAnotherThreadsStartEndsWithAnErrorNamingTheCycle) {
  std::mutex callersLock;
  std::promise<void> activatorRunning;
  hooks->onStart = [&] {
    activatorRunning.set_value();
    const std::lock_guard<std::mutex> waits(callersLock);
  };
  std::string error = "nothing thrown";
  relay::test::runBounded(relay::test::kDeadlockLimit, "the cycle", [&] {
    std::unique_lock<std::mutex> held(callersLock);
    std::thread starter([&] { Bundle(bundle).Start(); });
    activatorRunning.get_future().wait();
    try {
      bundle.Stop();
    } catch (const std::runtime_error& thrown) {
      error = thrown.what();
    }
    held.unlock();
    starter.join();
  });

  EXPECT_THAT(error, HasSubstr("timed out after 10 s waiting for another thread to start or stop it; if that "
                               "thread's activator is waiting for a lock that this thread holds (a "
                               "container's, say), the two threads wait for each other"));
  EXPECT_EQ(state(), "ACTIVE");
}

} // namespace
