#include <test_interfaces/st_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceFactory.h>

#include <memory>
#include <utility>

namespace {

struct CallerService final : st::Caller {};
struct ReleasedService final : st::Released {};

// Tells the test's hook whenever a bundle gives its object back, on the thread that does so.
class ReleasedFactory final : public cppmicroservices::ServiceFactory {
public:
  explicit ReleasedFactory(std::shared_ptr<st::ContainerHook> testHook) : hook(std::move(testHook)) {}

  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    return cppmicroservices::MakeInterfaceMap<st::Released>(std::make_shared<ReleasedService>());
  }
  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {
    if (hook) {
      hook->released("st_caller_b");
    }
  }

private:
  std::shared_ptr<st::ContainerHook> hook;
};

// Uses another caller's service while active, lets the test's hook call the container from
// inside Start and Stop, and registers a factory that calls the hook when its objects go back.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    if (const auto reference = context.GetServiceReference<st::Caller>()) {
      used = context.GetService(reference);
    }
    std::shared_ptr<st::ContainerHook> hook;
    if (const auto reference = context.GetServiceReference<st::ContainerHook>()) {
      hook = context.GetService(reference);
    }
    context.RegisterService<st::Caller>(std::make_shared<CallerService>());
    context.RegisterService<st::Released>(
        cppmicroservices::ToFactory(std::make_shared<ReleasedFactory>(hook)));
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
