#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

namespace {

// Registers nothing: the bundle exists for its name.
class LongNameActivator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext) override {}
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(LongNameActivator)
