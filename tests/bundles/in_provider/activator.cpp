/*
 * Registers two services for inspection by a test: an IProvided with nested and mixed-type
 * properties, and an IPlain with none of its own. Both objects are empty, so the properties carry
 * the content.
 */
#include <test_interfaces/in_services.h>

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

struct Provided final : in::IProvided {};
struct Plain final : in::IPlain {};

// One service with startup-load filters and values of several kinds, one with no "ax" map.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    // Builds a list holding one map, {"os": "linux"}, which is then nested under
    // relayStartupLoadFilters inside "ax". The maps ignore the case of keys, so a lookup of "OS"
    // finds "os" too.
    const Any filters(std::vector<Any>{
        Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, {{"os", Any(std::string("linux"))}}))});
    // Besides the nested map, the values cover an int, a double and a vector of strings, so a
    // reader must handle each type.
    context.RegisterService<in::IProvided>(std::make_shared<Provided>(),
                                           {{"ax", Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS,
                                                              {{"relayStartupLoadFilters", filters}}))},
                                            {"rank", Any(3)},
                                            {"ratio", Any(1.5)},
                                            {"tags", Any(std::vector<std::string>{"a", "b"})}});
    context.RegisterService<in::IPlain>(std::make_shared<Plain>());
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
