#include <test_interfaces/st_services.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceFactory.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;

struct PlainService final : st::Plain {};

// Hands each using bundle an object of its own, so obtaining and giving back run bundle code.
class PlainFactory final : public cppmicroservices::ServiceFactory {
public:
  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    return cppmicroservices::MakeInterfaceMap<st::Plain>(std::make_shared<PlainService>());
  }
  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {}
};

Any startupFilters(const std::string& os) {
  return Any(AnyMap(
      AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS,
      {{"relayStartupLoadFilters",
        Any(std::vector<Any>{Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, {{"os", Any(os)}}))})}}));
}

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<st::Plain>(
        std::make_shared<PlainService>(),
        {{"st.kind", Any(std::string("plain"))}, {"ax", startupFilters("linux")}});
    context.RegisterService<st::Plain>(
        cppmicroservices::ToFactory(std::make_shared<PlainFactory>()),
        {{"st.kind", Any(std::string("factory"))}, {"ax", startupFilters("windows")}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
