#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

class Greeter : public fw_test::IGreeter {
public:
  std::string greet() const override { return "activated"; }
};

// Exported, yet its manifest names the activator with a text where a bool belongs: the framework
// must not run it.
class Activator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>(),
                                               {{"fw.name", std::string("activator_text")}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
