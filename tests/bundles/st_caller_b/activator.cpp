#include <test_interfaces/st_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>

namespace {

struct CallerService final : st::Caller {};

// Uses another caller's service while active, and lets the test's hook call the container from
// inside Start and Stop.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    if (const auto reference = context.GetServiceReference<st::Caller>()) {
      used = context.GetService(reference);
    }
    context.RegisterService<st::Caller>(std::make_shared<CallerService>());
    st::callHook(context, &st::ContainerHook::started, "st_caller_b");
  }
  void Stop(cppmicroservices::BundleContext context) override {
    st::callHook(context, &st::ContainerHook::stopping, "st_caller_b");
    used.reset();
  }

private:
  std::shared_ptr<st::Caller> used;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
