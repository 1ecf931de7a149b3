#include <test_interfaces/rp_greeting.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <vector>

namespace {

// Uses every greeter registered when it starts, so that it shows among their users.
class ConsumerActivator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    for (const auto& reference : context.GetServiceReferences<rp::IGreeter>()) {
      greeters.push_back(context.GetService(reference));
    }
  }
  void Stop(cppmicroservices::BundleContext) override { greeters.clear(); }

private:
  std::vector<std::shared_ptr<rp::IGreeter>> greeters;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(ConsumerActivator)
