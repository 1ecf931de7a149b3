#include <test_interfaces/sv_services.h>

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

struct GammaService final : test_interfaces::SvGamma {};

// A startup-load filter list of one element {os: <os>}, shaped as the framework reads it from JSON.
Any startupFilters(const std::string& os) {
  return Any(std::vector<Any>{Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, {{"os", Any(os)}}))});
}

// One service per kind of "ax" property, each named by its "tag".
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    registerTagged(context, "linux",
                   Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS,
                              {{"relayStartupLoadFilters", startupFilters("linux")}})));
    registerTagged(context, "windows",
                   Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS,
                              {{"relayStartupLoadFilters", startupFilters("windows")}})));
    registerTagged(context, "unlisted",
                   Any(AnyMap(AnyMap::ORDERED_MAP, {{"owner", Any(std::string("sv"))}})));
    // An element value without text: judging it fails, and a failed judgement lets the service pass.
    registerTagged(context, "broken",
                   Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS,
                              {{"relayStartupLoadFilters",
                                Any(std::vector<Any>{Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS,
                                                                {{"os", Any()}}))})}})));
    registerTagged(context, "text", Any(std::string("not a map")));
    registerTagged(context, "bare", Any());
  }
  void Stop(cppmicroservices::BundleContext) override {}

private:
  static void registerTagged(cppmicroservices::BundleContext& context, const std::string& tag,
                             const Any& ax) {
    cppmicroservices::ServiceProperties properties{{"tag", Any(tag)}};
    if (!ax.Empty()) {
      properties.emplace("ax", ax);
    }
    context.RegisterService<test_interfaces::SvGamma>(std::make_shared<GammaService>(), properties);
  }
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
