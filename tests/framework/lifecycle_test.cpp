#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>
#include <cppmicroservices/IllegalStateException.h>
#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using cppmicroservices::Bundle;
using testing::HasSubstr;

class BundleLifecycleTest : public relay::test::FrameworkTest {
protected:
  Bundle install(const std::string& name) {
    const auto bundles = context.InstallBundles(dir.add(name));
    EXPECT_EQ(bundles.size(), 1u);
    return bundles.at(0);
  }

  relay::test::BundleDir dir;
};

std::string text(Bundle::State state) {
  std::ostringstream out;
  out << state;
  return out.str();
}

TEST_F(BundleLifecycleTest, StartRunsTheActivatorAndStopUndoesIt) {
  auto provider = install("fw_provider");
  EXPECT_EQ(provider.GetState(), Bundle::STATE_INSTALLED);
  EXPECT_FALSE(provider.GetBundleContext());

  provider.Start();
  EXPECT_EQ(provider.GetState(), Bundle::STATE_ACTIVE);
  EXPECT_TRUE(provider.GetBundleContext());
  EXPECT_EQ(provider.GetRegisteredServices().size(), 2u);
  EXPECT_EQ(context.GetServiceReferences<fw_test::IGreeter>().size(), 2u);

  const auto bundleContext = provider.GetBundleContext();
  provider.Stop();
  EXPECT_EQ(provider.GetState(), Bundle::STATE_RESOLVED);
  EXPECT_TRUE(provider.GetRegisteredServices().empty());
  EXPECT_TRUE(context.GetServiceReferences<fw_test::IGreeter>().empty());
  EXPECT_FALSE(bundleContext);
  EXPECT_FALSE(provider.GetBundleContext());

  provider.Start();
  EXPECT_EQ(provider.GetState(), Bundle::STATE_ACTIVE);
  EXPECT_EQ(provider.GetRegisteredServices().size(), 2u);
}

TEST_F(BundleLifecycleTest, StartingAnActiveOrStoppingAResolvedBundleChangesNothing) {
  auto provider = install("fw_provider");
  provider.Start();
  provider.Start();
  EXPECT_EQ(provider.GetState(), Bundle::STATE_ACTIVE);
  EXPECT_EQ(provider.GetRegisteredServices().size(), 2u);

  provider.Stop();
  provider.Stop();
  EXPECT_EQ(provider.GetState(), Bundle::STATE_RESOLVED);
}

TEST_F(BundleLifecycleTest, ABundleWithoutActivatorStartsAndStops) {
  auto plain = install("fw_plain");
  plain.Start();
  EXPECT_EQ(plain.GetState(), Bundle::STATE_ACTIVE);
  EXPECT_TRUE(plain.GetBundleContext());
  plain.Stop();
  EXPECT_EQ(plain.GetState(), Bundle::STATE_RESOLVED);
}

TEST_F(BundleLifecycleTest, AnActivatorThatThrowsOnStartLeavesTheBundleResolved) {
  auto bundle = install("fw_start_throws");
  try {
    bundle.Start();
    FAIL() << "Start did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::StartsWith("Bundle fw_start_throws (location="));
    EXPECT_THAT(e.what(), testing::EndsWith(bundle.GetLocation() + ") start failed: start refused"));
  }
  EXPECT_EQ(bundle.GetState(), Bundle::STATE_RESOLVED);
  EXPECT_FALSE(bundle.GetBundleContext());
  EXPECT_TRUE(context.GetServiceReferences<fw_test::IGreeter>().empty());
}

TEST_F(BundleLifecycleTest, AnActivatorThatThrowsOnStopStillStopsTheBundle) {
  auto bundle = install("fw_stop_throws");
  bundle.Start();
  ASSERT_EQ(context.GetServiceReferences<fw_test::IGreeter>().size(), 1u);
  try {
    bundle.Stop();
    FAIL() << "Stop did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Bundle fw_stop_throws (location=" + bundle.GetLocation() +
                                         "), BundleActivator::Stop() failed: stop refused");
  }
  EXPECT_EQ(bundle.GetState(), Bundle::STATE_RESOLVED);
  EXPECT_TRUE(context.GetServiceReferences<fw_test::IGreeter>().empty());
}

TEST_F(BundleLifecycleTest, UninstallingABundleWhoseStopThrowsReportsItAndUninstalls) {
  auto bundle = install("fw_stop_throws");
  bundle.Start();
  std::vector<cppmicroservices::FrameworkEvent> events;
  auto token = context.AddFrameworkListener(
      [&events](const cppmicroservices::FrameworkEvent& event) { events.push_back(event); });
  EXPECT_NO_THROW(bundle.Uninstall());
  context.RemoveListener(std::move(token));
  EXPECT_EQ(bundle.GetState(), Bundle::STATE_UNINSTALLED);
  EXPECT_TRUE(context.GetServiceReferences<fw_test::IGreeter>().empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].GetType(), cppmicroservices::FrameworkEvent::FRAMEWORK_ERROR);
  EXPECT_EQ(events[0].GetBundle().GetBundleId(), bundle.GetBundleId());
  try {
    std::rethrow_exception(events[0].GetThrowable());
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("stop refused"));
  }
}

TEST_F(BundleLifecycleTest, AnActivatorHeaderThatIsNoBoolIsWarnedOfAndTheActivatorNotRun) {
  auto bundle = install("fw_activator_text");
  std::vector<cppmicroservices::FrameworkEvent> events;
  auto token = context.AddFrameworkListener(
      [&events](const cppmicroservices::FrameworkEvent& event) { events.push_back(event); });
  bundle.Start();
  context.RemoveListener(std::move(token));
  EXPECT_EQ(bundle.GetState(), Bundle::STATE_ACTIVE);
  EXPECT_TRUE(bundle.GetRegisteredServices().empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].GetType(), cppmicroservices::FrameworkEvent::FRAMEWORK_WARNING);
  EXPECT_EQ(events[0].GetBundle(), bundle);
  EXPECT_THAT(events[0].GetMessage(), HasSubstr("bundle.activator"));
  EXPECT_THROW(std::rethrow_exception(events[0].GetThrowable()), cppmicroservices::BadAnyCastException);
  bundle.Stop();
  EXPECT_EQ(bundle.GetState(), Bundle::STATE_RESOLVED);
}

TEST_F(BundleLifecycleTest, ALibraryWithoutItsActivatorFailsToStart) {
  auto bundle = install("fw_no_activator");
  try {
    bundle.Start();
    FAIL() << "Start did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr(bundle.GetLocation()));
  }
  EXPECT_EQ(bundle.GetState(), Bundle::STATE_RESOLVED);
}

TEST_F(BundleLifecycleTest, ABundleUsesAnotherOnesServiceUntilItStops) {
  auto provider = install("fw_provider");
  auto consumer = install("fw_consumer");
  provider.Start();
  consumer.Start();

  const auto report = context.GetServiceReference<fw_test::IConsumerReport>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report.GetBundle(), consumer);
  EXPECT_EQ(context.GetService(report)->greeting(), "ranked greeting");

  const auto ranked = context.GetServiceReference<fw_test::IGreeter>();
  EXPECT_THAT(ranked.GetUsingBundles(), testing::ElementsAre(consumer));
  const auto inUse = consumer.GetServicesInUse();
  ASSERT_EQ(inUse.size(), 1u);
  EXPECT_EQ(inUse[0], ranked);

  consumer.Stop();
  EXPECT_TRUE(ranked.GetUsingBundles().empty());
  EXPECT_TRUE(consumer.GetServicesInUse().empty());
}

TEST_F(BundleLifecycleTest, UninstallRemovesTheBundleButKeepsTheHandleReadable) {
  auto provider = install("fw_provider");
  const auto location = provider.GetLocation();
  provider.Start();
  provider.Uninstall();

  EXPECT_TRUE(provider);
  EXPECT_EQ(provider.GetState(), Bundle::STATE_UNINSTALLED);
  EXPECT_TRUE(context.GetBundles(location).empty());
  EXPECT_TRUE(context.GetServiceReferences<fw_test::IGreeter>().empty());
  EXPECT_EQ(provider.GetHeaders().count("bundle.symbolic_name"), 1u);
  try {
    provider.Start();
    FAIL() << "Start did not throw";
  } catch (const std::logic_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("is uninstalled"));
  }
  try {
    provider.Stop();
    FAIL() << "Stop did not throw";
  } catch (const std::logic_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("is uninstalled"));
  }
}

TEST_F(BundleLifecycleTest, AStoppedBundlesContextRefusesCalls) {
  auto plain = install("fw_plain");
  plain.Start();
  auto bundleContext = plain.GetBundleContext();
  ASSERT_TRUE(bundleContext);
  EXPECT_EQ(bundleContext.GetBundle(), plain);
  plain.Stop();

  EXPECT_FALSE(bundleContext);
  try {
    bundleContext.GetServiceReferences("");
    FAIL() << "GetServiceReferences did not throw";
  } catch (const cppmicroservices::IllegalStateException& e) {
    EXPECT_EQ(std::string(e.what()), "The bundle context is no longer valid");
  }
  EXPECT_THROW(bundleContext.GetBundles(), cppmicroservices::IllegalStateException);
  EXPECT_THROW(bundleContext.InstallBundles(dir.add("fw_provider")), cppmicroservices::IllegalStateException);
}

TEST_F(BundleLifecycleTest, StoppingTheFrameworkStopsEveryBundle) {
  auto provider = install("fw_provider");
  auto consumer = install("fw_consumer");
  auto plain = install("fw_plain");
  provider.Start();
  consumer.Start();

  framework.Stop();
  const auto event = framework.WaitForStop(std::chrono::seconds(30));
  EXPECT_EQ(event.GetType(), cppmicroservices::FrameworkEvent::FRAMEWORK_STOPPED);

  EXPECT_EQ(framework.GetState(), Bundle::STATE_RESOLVED);
  EXPECT_EQ(provider.GetState(), Bundle::STATE_INSTALLED);
  EXPECT_EQ(consumer.GetState(), Bundle::STATE_INSTALLED);
  EXPECT_EQ(plain.GetState(), Bundle::STATE_INSTALLED);
  EXPECT_FALSE(context);
  EXPECT_THROW(context.GetBundles(), cppmicroservices::IllegalStateException);
}

TEST(FrameworkLifecycle, InitGivesAContextAndStartMakesItActive) {
  auto framework = cppmicroservices::FrameworkFactory().NewFramework();
  EXPECT_EQ(framework.GetState(), Bundle::STATE_INSTALLED);
  EXPECT_FALSE(framework.GetBundleContext());

  framework.Init();
  EXPECT_EQ(framework.GetState(), Bundle::STATE_STARTING);
  EXPECT_TRUE(framework.GetBundleContext());

  framework.Start();
  EXPECT_EQ(framework.GetState(), Bundle::STATE_ACTIVE);
  EXPECT_EQ(framework.GetBundleContext().GetBundles().size(), 1u);

  framework.Stop();
  framework.WaitForStop(std::chrono::seconds(30));
  EXPECT_EQ(framework.GetState(), Bundle::STATE_RESOLVED);
  EXPECT_FALSE(framework.GetBundleContext());
}

TEST(BundleStateText, WritesTheUpperCaseNames) {
  EXPECT_EQ(text(Bundle::STATE_UNINSTALLED), "UNINSTALLED");
  EXPECT_EQ(text(Bundle::STATE_INSTALLED), "INSTALLED");
  EXPECT_EQ(text(Bundle::STATE_RESOLVED), "RESOLVED");
  EXPECT_EQ(text(Bundle::STATE_STARTING), "STARTING");
  EXPECT_EQ(text(Bundle::STATE_STOPPING), "STOPPING");
  EXPECT_EQ(text(Bundle::STATE_ACTIVE), "ACTIVE");
}

} // namespace
