#include <test_interfaces/in_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>

namespace {

// Uses in_provider's IProvided while it runs, so that it shows among that service's users.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const auto reference = context.GetServiceReference<in::IProvided>();
    if (reference) {
      provided = context.GetService(reference);
    }
  }
  void Stop(cppmicroservices::BundleContext) override { provided.reset(); }

private:
  std::shared_ptr<in::IProvided> provided;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
