/*
 * Checks how long a service counts as used and how long its object lives. A bundle becomes a user
 * when it obtains a pointer through its context and stops being one when the last copy goes, or
 * earlier if the service is unregistered or its provider stops. Ending the use does not destroy
 * the object: a held pointer keeps it alive, even beyond the framework. A counter of live greeters
 * makes the moment of destruction visible.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>
#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using cppmicroservices::any_cast;
using cppmicroservices::ServiceReferenceU;
using testing::ElementsAre;
using testing::IsEmpty;

// Counts its live instances, so a test can tell when the framework let an object go.
class Greeter : public fw_test::IGreeter {
public:
  // The counter is kept by reference, so it must outlive every greeter made with it.
  explicit Greeter(int& counter) : alive(counter) { ++alive; }
  ~Greeter() override { --alive; }
  // A copied greeter would lower the counter on destruction without having raised it, so copying
  // is ruled out.
  Greeter(const Greeter&) = delete;
  Greeter& operator=(const Greeter&) = delete;
  std::string greet() const override { return "counted"; }

private:
  int& alive;
};

class ServiceUseTest : public relay::test::FrameworkTest {
protected:
  // The test keeps no pointer to the new greeter, so any later drop of the counter depends on the
  // framework's hold and on pointers obtained from it. The registration is kept in a member for
  // tests that unregister.
  ServiceReferenceU registerGreeter() {
    registration = context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>(alive),
                                                              {{"fw.name", std::string("counted")}});
    return registration.GetReference();
  }

  int alive = 0;
  cppmicroservices::ServiceRegistration<fw_test::IGreeter> registration;
  relay::test::BundleDir dir;
};

TEST_F(ServiceUseTest, ABundleUsesAServiceWhileItHoldsAPointer) {
  const auto reference = registerGreeter();
  EXPECT_THAT(reference.GetUsingBundles(), IsEmpty());

  auto first = context.GetService(reference);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->count("fw_test::IGreeter"), 1u);
  EXPECT_THAT(reference.GetUsingBundles(), ElementsAre(framework));
  EXPECT_EQ(framework.GetServicesInUse().size(), 1u);

  // The first pointer is an interface map, this one a typed pointer. Both belong to the same
  // bundle, which is still listed once.
  auto second = context.GetService(cppmicroservices::ServiceReference<fw_test::IGreeter>(reference));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->greet(), "counted");
  EXPECT_THAT(reference.GetUsingBundles(), ElementsAre(framework));

  first.reset();
  EXPECT_THAT(reference.GetUsingBundles(), ElementsAre(framework));
  // Copies share ownership with the obtained pointer, so resetting second does not end the use;
  // only the last reset does.
  auto copy = second;
  second.reset();
  EXPECT_THAT(reference.GetUsingBundles(), ElementsAre(framework));
  copy.reset();
  EXPECT_THAT(reference.GetUsingBundles(), IsEmpty());
  EXPECT_THAT(framework.GetServicesInUse(), IsEmpty());
}

TEST_F(ServiceUseTest, AnUnregisteredReferenceIsStaleButReadable) {
  const auto reference = registerGreeter();
  auto held = context.GetService(cppmicroservices::ServiceReference<fw_test::IGreeter>(reference));
  registration.Unregister();

  EXPECT_FALSE(reference);
  EXPECT_EQ(any_cast<std::string>(reference.GetProperty("fw.name")), "counted");
  EXPECT_THAT(reference.GetPropertyKeys(), testing::Contains("fw.name"));
  // Unregistering ends the use at once, although held still points to the object.
  EXPECT_THAT(reference.GetUsingBundles(), IsEmpty());
  EXPECT_THROW(context.GetService(reference), std::invalid_argument);

  // Only held keeps the greeter alive now. The count falling to 0 after its reset shows that
  // neither the stale reference nor the registration owns the object.
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(held->greet(), "counted");
  held.reset();
  EXPECT_EQ(alive, 0);
}

TEST_F(ServiceUseTest, AnInvalidReferenceCannotBeObtained) {
  EXPECT_THROW(context.GetService(ServiceReferenceU()), std::invalid_argument);
}

TEST_F(ServiceUseTest, AHeldServiceOutlivesItsStoppedProvider) {
  auto provider = context.InstallBundles(dir.add("fw_provider")).at(0);
  provider.Start();
  const auto reference = context.GetServiceReference<fw_test::IGreeter>();
  ASSERT_TRUE(reference);
  // Obtained before the stop, since a stale reference can no longer be used to get the service.
  auto held = context.GetService(reference);

  provider.Stop();
  EXPECT_FALSE(reference);
  EXPECT_THAT(reference.GetUsingBundles(), IsEmpty());
  EXPECT_THAT(framework.GetServicesInUse(), IsEmpty());
  // The call reaches the provider's object after its bundle has stopped, so the object must still
  // be usable then.
  EXPECT_EQ(held->greet(), "ranked greeting");
}

TEST(ServiceUseBeyondTheFramework, AHeldPointerOutlivesTheFramework) {
  // Declared before the pointer and the reference, so it is destroyed after them and a greeter
  // released late still finds its counter.
  int alive = 0;
  std::shared_ptr<fw_test::IGreeter> held;
  ServiceReferenceU reference;
  {
    auto framework = cppmicroservices::FrameworkFactory().NewFramework();
    framework.Start();
    auto context = framework.GetBundleContext();
    auto registration = context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>(alive));
    reference = registration.GetReference();
    held = context.GetService(cppmicroservices::ServiceReference<fw_test::IGreeter>(reference));
    framework.Stop();
    // The shutdown must be complete before the block ends and the framework, context and
    // registration handles go away.
    framework.WaitForStop(std::chrono::seconds(30));
  }
  EXPECT_EQ(held->greet(), "counted");
  EXPECT_EQ(alive, 1);
  held.reset();
  // The reference is cleared too, so that nothing from the framework remains in the test when the
  // final count is taken.
  reference = nullptr;
  EXPECT_EQ(alive, 0);
}

} // namespace
