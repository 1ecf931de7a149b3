/*
 * On start, publishes a BlMarker and then runs the test's onStart; on stop, runs onStop from the
 * same hooks object, which is looked up once at start and kept in between.
 */
#include <test_interfaces/bl_activator_hooks.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>

namespace {

// Registers a marker service and calls the hooks a test registered, if any.
class Activator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    // Registered before the hook runs, so onStart can already find the marker.
    context.RegisterService<test_interfaces::BlMarker>(std::make_shared<test_interfaces::BlMarker>());
    if (const auto reference = context.GetServiceReference<test_interfaces::BlActivatorHooks>()) {
      hooks = context.GetService(reference);
    }
    if (hooks && hooks->onStart) {
      hooks->onStart();
    }
  }

  void Stop(cppmicroservices::BundleContext) override {
    if (hooks && hooks->onStop) {
      hooks->onStop();
    }
    // Released only after onStop has returned, because the callback lives in this object.
    hooks.reset();
  }

private:
  std::shared_ptr<test_interfaces::BlActivatorHooks> hooks;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
