#include <test_interfaces/lc_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>
#include <string>

namespace {

struct Provided final : lc::S1 {};

// Registers an S1; when stopping, tells the probe how many bundles still use it.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    registration = context.RegisterService<lc::S1>(std::make_shared<Provided>());
    lc::report(context, "lc_provider start");
  }

  void Stop(cppmicroservices::BundleContext context) override {
    const auto users = registration.GetReference().GetUsingBundles().size();
    lc::report(context, "lc_provider stop (S1 users: " + std::to_string(users) + ")");
  }

private:
  cppmicroservices::ServiceRegistration<lc::S1> registration;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
