/*
 * Registers an IGreeter normally on start and throws on stop. Stop does not unregister the greeter
 * itself, so its removal rests on the framework even though the activator failed.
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
  std::string greet() const override { return "until stopped"; }
};

class StopThrowsActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    // The fw.name property lets a test tell this greeter from others under the same interface.
    context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>(),
                                               {{"fw.name", std::string("stopper")}});
  }
  void Stop(cppmicroservices::BundleContext) override { throw std::runtime_error("stop refused"); }
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(StopThrowsActivator)
