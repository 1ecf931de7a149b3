/*
 * Registers a service factory that fails in a chosen way, asks for its service and gives it back,
 * then checks the single framework event that results. The Fault passed to FaultyFactory selects
 * the failing step, and the table in the test pairs it with the expected event message and
 * ServiceException. The framework listener has to be in place before the service is requested and
 * stay until it has been unregistered, since one of the faults shows up only on the way back.
 */
#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/ServiceException.h>
#include <cppmicroservices/ServiceFactory.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cppmicroservices::FrameworkEvent;
using cppmicroservices::ServiceException;

class Greeter : public ev_test::IGreeter {
public:
  std::string greet() const override { return "made"; }
};

// With throwOnUnget the factory makes a working greeter and fails later, when the framework
// returns it.
enum class Fault { throwOnGet, nothingMade, throwOnUnget };

class FaultyFactory : public cppmicroservices::ServiceFactory {
public:
  explicit FaultyFactory(Fault fault) : fault_(fault) {}
  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    if (fault_ == Fault::throwOnGet) {
      throw std::runtime_error("no greeter today");
    }
    if (fault_ == Fault::nothingMade) {
      return nullptr;
    }
    return cppmicroservices::MakeInterfaceMap<ev_test::IGreeter>(std::make_shared<Greeter>());
  }
  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {
    if (fault_ == Fault::throwOnUnget) {
      throw std::runtime_error("keep it");
    }
  }

private:
  Fault fault_;
};

using FactoryErrorsTest = relay::test::FrameworkTest;

// A failing factory costs the caller its object, and the framework listeners hear why.
TEST_F(FactoryErrorsTest, AFailingFactoryIsReportedWithAServiceException) {
  // message is the text of the framework event, what the text of the exception it carries; they
  // differ when the factory itself threw, as with "no greeter today".
  struct Case {
    Fault fault;
    std::string message;
    ServiceException::Type type;
    std::string what;
  };
  const Case cases[] = {
      {Fault::throwOnGet, "ServiceFactory threw an unknown exception.", ServiceException::FACTORY_EXCEPTION,
       "no greeter today"},
      {Fault::nothingMade, "ServiceFactory returned an empty or nullptr interface map.",
       ServiceException::FACTORY_ERROR, "ServiceFactory returned an empty or nullptr interface map."},
      {Fault::throwOnUnget, "ServiceFactory threw an exception", ServiceException::FACTORY_EXCEPTION,
       "keep it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<FrameworkEvent> events;
    auto token =
        context.AddFrameworkListener([&events](const FrameworkEvent& event) { events.push_back(event); });
    auto registration = context.RegisterService<ev_test::IGreeter>(
        cppmicroservices::ToFactory(std::make_shared<FaultyFactory>(c.fault)));
    auto greeter = context.GetService(registration.GetReference());
    EXPECT_EQ(greeter != nullptr, c.fault == Fault::throwOnUnget);
    // Dropping the last pointer and unregistering return the object to the factory, which sets off
    // the throwOnUnget case; both must come before the listener is removed.
    greeter.reset();
    registration.Unregister();
    context.RemoveListener(std::move(token));

    // Stops the test here if the list is empty, because events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetType(), FrameworkEvent::FRAMEWORK_ERROR);
    EXPECT_EQ(events[0].GetBundle(), framework);
    EXPECT_EQ(events[0].GetMessage(), c.message);
    // The event carries an exception_ptr, so rethrowing is the way to get at the exception's type
    // and text.
    try {
      std::rethrow_exception(events[0].GetThrowable());
    } catch (const ServiceException& e) {
      EXPECT_EQ(e.GetType(), c.type);
      EXPECT_EQ(std::string(e.what()), c.what);
    } catch (...) {
      ADD_FAILURE() << "not a ServiceException";
    }
  }
}

} // namespace
