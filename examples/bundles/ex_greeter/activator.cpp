/*
 * Registers a Greeter as the example::IGreeter service when the bundle starts; Stop has nothing to
 * undo because the framework unregisters a bundle's services when it stops.
 */
#include <example/IGreeter.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>

namespace {

class Greeter final : public example::IGreeter {
public:
  std::string greet(const std::string& who) const override { return "Hello, " + who + "!"; }
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<example::IGreeter>(std::make_shared<Greeter>());
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
