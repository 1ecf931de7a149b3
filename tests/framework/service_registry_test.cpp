#include "support/framework_fixture.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceReference.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// An interface of the global namespace.
struct ITestServiceA {
  virtual ~ITestServiceA() = default;
};

namespace {

using cppmicroservices::any_cast;
using cppmicroservices::ServiceProperties;
using cppmicroservices::ServiceReferenceU;
using testing::ElementsAre;
using testing::IsSupersetOf;

class Greeter : public fw_test::IGreeter, public fw_test::ICounter {
public:
  explicit Greeter(std::string text) : greeting(std::move(text)) {}
  std::string greet() const override { return greeting; }
  int count() const override { return 1; }

private:
  std::string greeting;
};

long idOf(const cppmicroservices::ServiceReferenceBase& reference) {
  return any_cast<long>(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID));
}

// Service ids run on through the process, so tests compare them to the first one they made.
std::vector<long> ids(const std::vector<ServiceReferenceU>& references, long first) {
  std::vector<long> result;
  for (const auto& reference : references) {
    result.push_back(idOf(reference) - first + 1);
  }
  return result;
}

class ServiceRegistryTest : public relay::test::FrameworkTest {
protected:
  cppmicroservices::ServiceRegistration<fw_test::IGreeter>
  registerGreeter(const ServiceProperties& properties = {}) {
    return context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>("hi"), properties);
  }
};

TEST_F(ServiceRegistryTest, RegistrationAddsIdClassesAndScope) {
  const auto registration = context.RegisterService<fw_test::IGreeter, fw_test::ICounter>(
      std::make_shared<Greeter>("hi"), {{"fw.name", std::string("first")}, {"fw.size", 3}});
  const auto reference = registration.GetReference();
  ASSERT_TRUE(reference);

  const auto id = any_cast<long>(reference.GetProperty("service.id"));
  EXPECT_GT(id, 0);
  EXPECT_EQ(any_cast<std::vector<std::string>>(reference.GetProperty("objectclass")),
            (std::vector<std::string>{"fw_test::IGreeter", "fw_test::ICounter"}));
  EXPECT_EQ(any_cast<std::string>(reference.GetProperty("service.scope")), "singleton");
  EXPECT_EQ(any_cast<std::string>(reference.GetProperty("fw.name")), "first");
  EXPECT_EQ(any_cast<int>(reference.GetProperty("fw.size")), 3);
  EXPECT_THAT(reference.GetPropertyKeys(),
              IsSupersetOf({"service.id", "objectclass", "service.scope", "fw.name", "fw.size"}));
  EXPECT_EQ(reference.GetBundle(), framework);

  const auto second = registerGreeter();
  EXPECT_EQ(any_cast<long>(second.GetReference().GetProperty("service.id")), id + 1);
}

TEST_F(ServiceRegistryTest, AServiceIsFoundUnderEachOfItsInterfaces) {
  context.RegisterService<fw_test::IGreeter, fw_test::ICounter>(std::make_shared<Greeter>("both"));
  const auto asCounter = context.GetServiceReferences<fw_test::ICounter>();
  ASSERT_EQ(asCounter.size(), 1u);
  EXPECT_EQ(context.GetService(asCounter[0])->count(), 1);

  const auto asGreeter = context.GetServiceReference<fw_test::IGreeter>();
  ASSERT_TRUE(asGreeter);
  EXPECT_EQ(context.GetService(asGreeter)->greet(), "both");
  EXPECT_EQ(ServiceReferenceU(asGreeter), ServiceReferenceU(asCounter[0]));

  const auto services = context.GetService(ServiceReferenceU(asGreeter));
  ASSERT_TRUE(services);
  EXPECT_EQ(services->size(), 2u);
  EXPECT_EQ(services->count("fw_test::IGreeter"), 1u);
  EXPECT_EQ(services->count("fw_test::ICounter"), 1u);
}

TEST_F(ServiceRegistryTest, AClassQueryRanksWithOrWithoutAFilterAndAnEmptyQueryKeepsRegistrationOrder) {
  const long first = idOf(registerGreeter().GetReference());
  registerGreeter({{"service.ranking", 10}});
  registerGreeter();

  EXPECT_THAT(ids(context.GetServiceReferences("fw_test::IGreeter"), first), ElementsAre(2, 1, 3));
  // A filter beside the class keeps the ranked order.
  EXPECT_THAT(
      ids(context.GetServiceReferences("fw_test::IGreeter", "(objectclass=fw_test::IGreeter)"), first),
      ElementsAre(2, 1, 3));
  EXPECT_THAT(ids(context.GetServiceReferences("", ""), first), ElementsAre(1, 2, 3));
  EXPECT_EQ(ids({context.GetServiceReference<fw_test::IGreeter>()}, first), std::vector<long>{2});
}

TEST_F(ServiceRegistryTest, AClassWithoutServicesFindsNothing) {
  registerGreeter({{"x", 1}});
  EXPECT_TRUE(context.GetServiceReferences("fw_test::Nothing").empty());
  EXPECT_TRUE(context.GetServiceReferences(" (x=1)").empty());
  EXPECT_TRUE(context.GetServiceReferences<fw_test::IConsumerReport>().empty());
  EXPECT_FALSE(context.GetServiceReference<fw_test::IConsumerReport>());
}

TEST_F(ServiceRegistryTest, ReferencesToOneRegistrationAreEqual) {
  const auto first = registerGreeter();
  const auto second = registerGreeter();
  const auto found = context.GetServiceReferences<fw_test::IGreeter>();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], first.GetReference());
  EXPECT_EQ(found[1], second.GetReference());
  EXPECT_FALSE(found[0] == found[1]);

  const ServiceReferenceU copy = found[1];
  ServiceReferenceU assigned;
  EXPECT_FALSE(assigned);
  assigned = copy;
  EXPECT_EQ(assigned, second.GetReference());
}

TEST_F(ServiceRegistryTest, UnregisteringTwiceIsAnError) {
  auto registration = registerGreeter();
  registration.Unregister();
  EXPECT_TRUE(context.GetServiceReferences<fw_test::IGreeter>().empty());
  try {
    registration.Unregister();
    FAIL() << "the second Unregister did not throw";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "Service is unregistered");
  }
}

struct ServiceA : ITestServiceA {};

TEST_F(ServiceRegistryTest, AGlobalInterfaceIsFoundWithOrWithoutItsLeadingColons) {
  const auto registration = context.RegisterService<ITestServiceA>(std::make_shared<ServiceA>());
  for (const std::string name : {"ITestServiceA", "::ITestServiceA", ":ITestServiceA", ":::ITestServiceA"}) {
    SCOPED_TRACE(name);
    const auto reference = context.GetServiceReference(name);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference, registration.GetReference());
    EXPECT_EQ(reference.GetInterfaceId(), "ITestServiceA");
    EXPECT_EQ(context.GetServiceReferences(name).size(), 1u);
  }
  EXPECT_FALSE(context.GetServiceReference("::"));
  EXPECT_FALSE(context.GetServiceReference("ITestServiceA::"));

  // Registered under a name with its colons: the registration drops them too.
  const auto map = std::make_shared<cppmicroservices::InterfaceMap>();
  (*map)["::ITestServiceA"] = std::make_shared<ServiceA>();
  const auto named = context.RegisterService(map);
  EXPECT_EQ(context.GetServiceReferences("ITestServiceA").size(), 2u);
  EXPECT_EQ(cppmicroservices::any_cast<std::vector<std::string>>(
                named.GetReference().GetProperty(cppmicroservices::Constants::OBJECTCLASS)),
            std::vector<std::string>{"ITestServiceA"});
}

TEST_F(ServiceRegistryTest, AnUntypedRegistrationsReferenceNamesNoInterface) {
  const auto greeter = std::make_shared<Greeter>("untyped");
  const cppmicroservices::ServiceRegistrationU untyped =
      context.RegisterService(cppmicroservices::MakeInterfaceMap<fw_test::IGreeter>(greeter));
  const auto reference = untyped.GetReference();
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference.GetInterfaceId(), "");
  EXPECT_EQ(untyped.GetReference("fw_test::IGreeter").GetInterfaceId(), "fw_test::IGreeter");
  const auto services = context.GetService(ServiceReferenceU(reference));
  ASSERT_TRUE(services);
  EXPECT_EQ(services->count("fw_test::IGreeter"), 1u);
  EXPECT_EQ(registerGreeter().GetReference().GetInterfaceId(), "fw_test::IGreeter");
}

} // namespace
