#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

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
