/*
 * Gives the framework a bundle that starts without doing anything and whose Stop ends in a
 * std::runtime_error, so a stop meets a failing activator.
 */
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <stdexcept>

namespace {

// Starts normally and refuses every stop.
class Activator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext) override {}
  void Stop(cppmicroservices::BundleContext) override {
    throw std::runtime_error("bl_stop_throws refuses to stop");
  }
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
