#include "own_context.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

class Greeter : public ev_test::IGreeter {
public:
  std::string greet() const override { return ownBundleName(); }
};

// Its greeter answers with the name GetBundleContext() finds, so the test can ask while the
// bundle runs and after it stopped.
class SelfActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>());
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(SelfActivator)
