#include <relay/us_container/MicroServicesContainer.h>

#include "support/bundle_dir.h"
#include "support/framework_fixture.h"
#include "support/log_capture.h"

#include <test_interfaces/core_gate.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using relay::test::BundleDir;
using relay::test::LogCapture;
using relay::us_container::BundlePath;
using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

class ContainerCore : public relay::test::FrameworkTest {
protected:
  BundleDir dir;
};

TEST_F(ContainerCore, FirstConstructorInstallsLoadsAndLogsNothing) {
  dir.add("core_gate");
  const auto bundlesBefore = context.GetBundles().size();
  const auto servicesBefore = context.GetServiceReferences("").size();
  const LogCapture capture;
  const MicroServicesContainer container(context, dir.hostPath());
  EXPECT_EQ(context.GetBundles().size(), bundlesBefore);
  EXPECT_EQ(context.GetServiceReferences("").size(), servicesBefore);
  EXPECT_TRUE(container.listManuallyLoadedBundles().empty());
  EXPECT_TRUE(container.listManuallyLoadedServices().empty());
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(ContainerCore, KeepsItsOwnCopyOfThePath) {
  const std::string location = dir.add("core_gate");
  auto path = std::make_unique<BundlePath>(dir.hostPath());
  MicroServicesContainer container(context, *path);
  path.reset();
  container.startAllBundles();
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(location));
}

// Holds the bundle's activator until opened, and tells when an activator arrived.
class Gate : public test_interfaces::CoreGate {
public:
  void pass() override {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return opened; });
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 30s, [this] { return entered; });
  }
  void open() {
    const std::lock_guard<std::mutex> lock(mutex);
    opened = true;
    changed.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool opened = false;
};

// A const method from a second thread waits for a start that is still running in the first.
TEST_F(ContainerCore, ConstMethodWaitsForARunningCall) {
  const std::string location = dir.add("core_gate");
  const auto gate = std::make_shared<Gate>();
  context.RegisterService<test_interfaces::CoreGate>(gate);
  MicroServicesContainer container(context, dir.hostPath());
  const MicroServicesContainer& reader = container;

  auto starting = std::async(std::launch::async, [&container] { container.startAllBundles(); });
  ASSERT_TRUE(gate->waitEntered());
  auto listing = std::async(std::launch::async, [&reader] { return reader.listManuallyLoadedBundles(); });
  EXPECT_EQ(listing.wait_for(200ms), std::future_status::timeout);
  gate->open();
  starting.get();
  EXPECT_THAT(listing.get(), ElementsAre(location));
}

} // namespace
