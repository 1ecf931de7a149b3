#include <test_interfaces/sv_reentry.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

struct Plain final : test_interfaces::SvReentrant {};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    for (const std::string tag : {"r1", "r2"}) {
      context.RegisterService<test_interfaces::SvReentrant>(std::make_shared<Plain>(),
                                                            {{"tag", cppmicroservices::Any(tag)}});
    }
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
