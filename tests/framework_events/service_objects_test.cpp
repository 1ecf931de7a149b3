/*
 * Checks what ServiceObjects hands out for a prototype service from ev_prototype and for a plain
 * service registered by the test. The bundle's IPrototypeCounts service tells how many greeters
 * were made and how many were given back, so the tests can follow an object's life by dropping
 * pointers and reading the counters. The fixture fetches that service at the start and holds on to
 * it, which keeps the counters readable after the bundle has stopped.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceObjects.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

class Greeter : public ev_test::IGreeter {
public:
  std::string greet() const override { return "plain"; }
};

class ServiceObjectsTest : public relay::test::FrameworkTest {
protected:
  void SetUp() override {
    // The base class comes first, because the context used below belongs to its framework.
    FrameworkTest::SetUp();
    bundle = context.InstallBundles(dir.add("ev_prototype")).at(0);
    bundle.Start();
    reference = context.GetServiceReference<ev_test::IGreeter>();
    counts = context.GetService(context.GetServiceReference<ev_test::IPrototypeCounts>());
  }

  relay::test::BundleDir dir;
  cppmicroservices::Bundle bundle;
  cppmicroservices::ServiceReference<ev_test::IGreeter> reference;
  std::shared_ptr<ev_test::IPrototypeCounts> counts;
};

TEST_F(ServiceObjectsTest, APrototypeMakesAnObjectPerRequestAndTakesEachBackWhenItsLastPointerGoes) {
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference.GetProperty(cppmicroservices::Constants::SERVICE_SCOPE).ToString(),
            cppmicroservices::Constants::SCOPE_PROTOTYPE);
  auto objects = context.GetServiceObjects(reference);
  auto first = objects.GetService();
  auto second = objects.GetService();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->greet(), "greeter 1");
  EXPECT_EQ(second->greet(), "greeter 2");
  EXPECT_EQ(objects.GetServiceReference(), reference);

  auto copy = first;
  first.reset();
  // The copy still shares ownership, so resetting first alone gives nothing back.
  EXPECT_EQ(counts->returned(), 0);
  copy.reset();
  EXPECT_EQ(counts->returned(), 1);

  // The bundle's own use of a prototype service is one object, as for a bundle-scoped one.
  const auto viaContext = context.GetService(reference);
  EXPECT_EQ(context.GetService(reference), viaContext);
  // Two objects came from ServiceObjects and one from the context, whose second call made no new
  // one.
  EXPECT_EQ(counts->made(), 3);

  // An untyped reference yields the interface map in place of a typed pointer, and this request
  // too makes a fresh object, the fourth.
  const auto untyped = context.GetServiceObjects(cppmicroservices::ServiceReferenceU(reference)).GetService();
  ASSERT_TRUE(untyped);
  EXPECT_EQ(untyped->count("ev_test::IGreeter"), 1u);
  EXPECT_EQ(counts->made(), 4);
}

TEST_F(ServiceObjectsTest, WhenTheServiceGoesEveryObjectStillHeldIsGivenBack) {
  auto objects = context.GetServiceObjects(reference);
  const auto held = objects.GetService();
  const auto alsoHeld = objects.GetService();
  bundle.Stop();
  // Both pointers are still held here; it is the unregistering, not their release, that gives the
  // objects back.
  EXPECT_EQ(counts->returned(), 2);
  // What the holder has stays usable; nothing more comes.
  EXPECT_EQ(held->greet(), "greeter 1");
  // The ServiceObjects outlives the service: asking it again gives null and does not throw, and
  // made() stays at 2.
  EXPECT_EQ(objects.GetService(), nullptr);
  EXPECT_EQ(counts->made(), 2);
}

TEST_F(ServiceObjectsTest, OtherScopesHandOutTheBundlesOwnObject) {
  const auto registration = context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>());
  auto objects = context.GetServiceObjects(registration.GetReference());
  // Two requests give one and the same pointer, unlike with a prototype.
  EXPECT_EQ(objects.GetService(), objects.GetService());
  EXPECT_EQ(objects.GetService()->greet(), "plain");
  // An invalid reference is refused here already, before any object is asked for.
  EXPECT_THROW(context.GetServiceObjects(cppmicroservices::ServiceReference<ev_test::IGreeter>()),
               std::invalid_argument);
}

} // namespace
