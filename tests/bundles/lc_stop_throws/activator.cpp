#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <stdexcept>

namespace {

// Fails every stop; the framework leaves the bundle resolved all the same.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext) override {}
  void Stop(cppmicroservices::BundleContext) override {
    throw std::runtime_error("lc_stop_throws will not stop");
  }
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
