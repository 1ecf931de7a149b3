#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

class Greeter : public fw_test::IGreeter {
public:
  std::string greet() const override { return "hello from a renamed bundle"; }
};

// Built under a bundle name other than its manifest's symbolic name; its greeter shows that the
// activator ran.
class RenamedActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>());
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(RenamedActivator)
