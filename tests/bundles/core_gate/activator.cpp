#include <test_interfaces/core_gate.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

namespace {

// Starts at once, unless a test registered a gate: then it waits there.
class GateActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const auto reference = context.GetServiceReference<test_interfaces::CoreGate>();
    if (reference) {
      context.GetService(reference)->pass();
    }
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(GateActivator)
