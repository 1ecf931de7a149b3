#include <test_interfaces/rp_greeting.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>
#include <vector>

namespace {

class TwoFaces final : public rp::IGreeter, public rp::IFarewell {
public:
  std::string greet() const override { return "hi"; }
  std::string farewell() const override { return "bye"; }
};

// Registers one service under two interfaces; its startup-load filter asks for windows.
class TwoFacesActivator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    cppmicroservices::AnyMap filter(cppmicroservices::AnyMap::UNORDERED_MAP);
    filter["os"] = std::string("windows");
    cppmicroservices::AnyMap ax(cppmicroservices::AnyMap::UNORDERED_MAP);
    ax["relayStartupLoadFilters"] = std::vector<cppmicroservices::Any>{filter};
    registration =
        context.RegisterService<rp::IGreeter, rp::IFarewell>(std::make_shared<TwoFaces>(), {{"ax", ax}});
  }
  void Stop(cppmicroservices::BundleContext) override {}

private:
  cppmicroservices::ServiceRegistration<rp::IGreeter, rp::IFarewell> registration;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(TwoFacesActivator)
