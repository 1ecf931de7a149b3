#include <test_interfaces/rp_start_hook.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

namespace {

// Runs the test's start hook, if one is registered, while the bundle is starting.
class HookedActivator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    if (const auto reference = context.GetServiceReference<rp::StartHook>()) {
      const auto hook = context.GetService(reference);
      if (hook && hook->onStart) {
        hook->onStart();
      }
    }
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(HookedActivator)
