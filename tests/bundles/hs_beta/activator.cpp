/*
 * Supplies an activator that does nothing on start or stop, so the bundle changes state without
 * side effects.
 */
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

namespace {

class Activator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext) override {}
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
