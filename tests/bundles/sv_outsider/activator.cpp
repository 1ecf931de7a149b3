#include <test_interfaces/sv_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

struct AlphaService final : test_interfaces::SvAlpha {};

// Started by a test directly through the framework, never by the container.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<test_interfaces::SvAlpha>(
        std::make_shared<AlphaService>(), {{"tag", cppmicroservices::Any(std::string("outsider"))}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
