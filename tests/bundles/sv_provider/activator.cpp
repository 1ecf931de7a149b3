#include <test_interfaces/sv_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

struct AlphaService final : test_interfaces::SvAlpha {};
struct AlphaBetaService final : test_interfaces::SvAlpha, test_interfaces::SvBeta {};
struct GammaService final : test_interfaces::SvGamma {};

cppmicroservices::ServiceProperties tagged(const std::string& tag) {
  return {{"tag", cppmicroservices::Any(tag)}};
}

// Services without an "ax" property: two under one interface, one under two, one under another.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<test_interfaces::SvAlpha>(std::make_shared<AlphaService>(), tagged("a1"));
    context.RegisterService<test_interfaces::SvAlpha>(std::make_shared<AlphaService>(), tagged("a2"));
    context.RegisterService<test_interfaces::SvAlpha, test_interfaces::SvBeta>(
        std::make_shared<AlphaBetaService>(), tagged("ab"));
    context.RegisterService<test_interfaces::SvGamma>(std::make_shared<GammaService>(), tagged("g"));
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
