/*
 * Makes a start fail halfway: Start registers an IGreeter and then throws, so the failure comes
 * while the bundle already owns a live service.
 */
#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

class Greeter : public fw_test::IGreeter {
public:
  std::string greet() const override { return "never seen"; }
};

// Registers a service and then fails: the framework must withdraw the service again.
class StartThrowsActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>(),
                                               {{"fw.name", std::string("doomed")}});
    // Must stay after the registration; thrown earlier, it would leave no service for the
    // framework to clean up.
    throw std::runtime_error("start refused");
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(StartThrowsActivator)
