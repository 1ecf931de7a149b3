#include "services_fixture.h"
#include "support/bounded_run.h"

#include <test_interfaces/sv_release_recorder.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;

// Runs `whileReleased` the first time a service of sv_factory is given back, on the releasing thread.
class FirstRelease final : public test_interfaces::SvReleaseRecorder {
public:
  explicit FirstRelease(std::function<void()> whileReleased) : m_whileReleased(std::move(whileReleased)) {}
  void released(const std::string&) override {
    if (!m_done.exchange(true)) {
      m_whileReleased();
    }
  }

private:
  std::function<void()> m_whileReleased;
  std::atomic<bool> m_done{false};
};

// A restart gives the held services back with the lock released. A destructor called on another
// thread in that gap waits, and says so, until the restart is done; only then does it unload.
TEST_F(ServicesTest, DestroyingTheContainerDuringARestartWaitsForTheRestart) {
  const std::string location = dir.add("sv_factory");
  auto container = std::make_unique<MicroServicesContainer>(context, dir.hostPath());
  container->startBundle(location);
  container->loadService("(tag=c)");

  std::promise<void> inGap;
  const auto hook = std::make_shared<FirstRelease>([&] {
    inGap.set_value();
    // The destructor's record is the hook: it is written once the destructor waits.
    const auto deadline = std::chrono::steady_clock::now() + kDeadlockLimit;
    while (log.matching("Container destruction waits for calls in progress: 1").empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  });
  auto registration = context.RegisterService<test_interfaces::SvReleaseRecorder>(hook);
  log.clear();

  MicroServicesContainer* const restarting = container.get();
  runBounded(kDeadlockLimit, "a restart and a destruction that overlap", [&] {
    std::thread restart([&] { restarting->restartBundle(location); });
    inGap.get_future().wait();
    std::thread destroy([&] { container.reset(); });
    restart.join();
    destroy.join();
  });

  const auto records = log.records();
  const auto waited = std::find(
      records.begin(), records.end(),
      LogRecord{bedrock::log::severity::trace, "Container destruction waits for calls in progress: 1"});
  const auto reloaded =
      std::find(records.begin(), records.end(),
                LogRecord{bedrock::log::severity::info, "Loaded services with name: '(tag=c)'"});
  ASSERT_NE(waited, records.end());
  // The restart loaded its names again after the destructor began to wait, and before it unloaded.
  ASSERT_NE(reloaded, records.end());
  EXPECT_LT(waited, reloaded);
  EXPECT_EQ(bundleAt(context, location).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
  registration.Unregister();
}

} // namespace
} // namespace relay::test
