/*
 * Holds one greeter from ev_self while its bundle is stopped and started again, and checks that
 * its answer follows the bundle's state.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>

#include <gtest/gtest.h>

namespace {

class OwnContextTest : public relay::test::FrameworkTest {
protected:
  relay::test::BundleDir dir;
};

TEST_F(OwnContextTest, CodeInsideABundleFindsItsContextWhileTheBundleRuns) {
  auto bundle = context.InstallBundles(dir.add("ev_self")).at(0);
  bundle.Start();
  const auto greeter = context.GetService(context.GetServiceReference<ev_test::IGreeter>());
  ASSERT_TRUE(greeter);
  EXPECT_EQ(greeter->greet(), "ev_self");

  bundle.Stop();
  // The held pointer keeps the object alive after the stop, but its bundle's context is gone.
  EXPECT_EQ(greeter->greet(), "");
  bundle.Start();
  EXPECT_EQ(greeter->greet(), "ev_self");
}

} // namespace
