#include <test_interfaces/st_services.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;

struct CallerService final : st::Caller {};

// Registers its service, then lets the test's hook call the container from inside Start and Stop.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const Any filters(std::vector<Any>{
        Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, {{"edition", Any(std::string("pro"))}}))});
    context.RegisterService<st::Caller>(std::make_shared<CallerService>(),
                                        {{"ax", Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS,
                                                           {{"relayStartupLoadFilters", filters}}))}});
    st::callHook(context, &st::ContainerHook::started, "st_caller_a");
  }
  void Stop(cppmicroservices::BundleContext context) override {
    st::callHook(context, &st::ContainerHook::stopping, "st_caller_a");
  }
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
