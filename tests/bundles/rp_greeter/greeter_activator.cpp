#include <test_interfaces/rp_greeting.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>
#include <vector>

namespace {

class Greeter final : public rp::IGreeter {
public:
  std::string greet() const override { return "hello"; }
};

// Registers one greeter whose startup-load filter asks for linux.
class GreeterActivator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    cppmicroservices::AnyMap filter(cppmicroservices::AnyMap::UNORDERED_MAP);
    filter["os"] = std::string("linux");
    cppmicroservices::AnyMap ax(cppmicroservices::AnyMap::UNORDERED_MAP);
    ax["relayStartupLoadFilters"] = std::vector<cppmicroservices::Any>{filter};
    registration = context.RegisterService<rp::IGreeter>(std::make_shared<Greeter>(), {{"ax", ax}});
  }
  void Stop(cppmicroservices::BundleContext) override {}

private:
  cppmicroservices::ServiceRegistration<rp::IGreeter> registration;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(GreeterActivator)
