/*
 * On start, reads the property sets of a registered bi::ServiceCases and registers one bi::Target
 * for each. That service must exist before this bundle starts, since it is looked up once and
 * without it nothing is registered.
 */
#include <test_interfaces/bi_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>

namespace {

struct TargetService final : bi::Target {};

// Registers one Target per property set that the test's ServiceCases hands out.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const auto reference = context.GetServiceReference<bi::ServiceCases>();
    if (!reference) {
      return;
    }
    for (const auto& properties : context.GetService(reference)->properties()) {
      // A new object per registration keeps the Targets distinct even when two property sets are
      // equal.
      context.RegisterService<bi::Target>(std::make_shared<TargetService>(), properties);
    }
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
