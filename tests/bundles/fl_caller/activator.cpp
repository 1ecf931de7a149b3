#include <test_interfaces/fl_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <thread>

namespace {

struct Called final : fl::Called {};

// Registers its service on a thread of its own and waits for it, as a component runtime
// activates a component on its own thread while the bundle's start waits; then lets the test's
// hook call the container from inside Start.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    std::thread registering(
        [context]() mutable { context.RegisterService<fl::Called>(std::make_shared<Called>()); });
    registering.join();
    if (const auto reference = context.GetServiceReference<fl::Hook>()) {
      if (const auto hook = context.GetService(reference)) {
        hook->started();
      }
    }
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
