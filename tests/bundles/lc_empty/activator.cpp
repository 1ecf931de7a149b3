#include <test_interfaces/lc_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

namespace {

// Registers no service; only tells the probe that it started or stopped.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override { lc::report(context, "lc_empty start"); }
  void Stop(cppmicroservices::BundleContext context) override { lc::report(context, "lc_empty stop"); }
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
