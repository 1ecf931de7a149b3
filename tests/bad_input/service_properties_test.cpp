#include "bad_input_fixture.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <test_interfaces/bi_services.h>

#include <bedrock/log.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceProperties.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using bedrock::log::severity::warning;
using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;

Any text(const char* value) {
  return Any(std::string(value));
}

AnyMap element(const std::string& key, Any value) {
  return AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, {{key, std::move(value)}});
}

Any list(std::vector<Any> elements) {
  return Any(std::move(elements));
}

// An "ax" map of the given type holding the startup-load filter list under `key`.
Any axWith(AnyMap::map_type type, const std::string& key, Any filters) {
  return Any(AnyMap(type, {{key, std::move(filters)}}));
}
Any axWith(Any filters) {
  return axWith(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, "relayStartupLoadFilters", std::move(filters));
}

struct PropertyCase {
  const char* label;
  Any ax;               // empty: no "ax" property at all
  bool loaded;          // by loadServices({os: linux, required})
  std::size_t warnings; // level-256 lines for this service
};

std::vector<PropertyCase> propertyCases() {
  const Any linux = list({Any(element("os", text("linux")))});
  return {
      {"no ax", Any(), true, 0},
      {"ax a text", text("relayStartupLoadFilters"), true, 0},
      {"ax a number", Any(5), true, 0},
      {"ax a list", list({Any(AnyMap(AnyMap::UNORDERED_MAP, {{"relayStartupLoadFilters", linux}}))}), true,
       0},
      {"ax a std::map", Any(std::map<std::string, Any>{{"relayStartupLoadFilters", linux}}), true, 0},
      {"ax an empty map", Any(AnyMap(AnyMap::ORDERED_MAP)), false, 0},
      {"filters a text", axWith(text("linux")), false, 1},
      {"filters of no maps", axWith(list({Any(1), text("linux"), list({})})), false, 3},
      {"an ordered ax map", axWith(AnyMap::ORDERED_MAP, "relayStartupLoadFilters", linux), true, 0},
      {"another case in a case-insensitive ax map",
       axWith(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, "RELAYSTARTUPLOADFILTERS", linux), true, 0},
      {"another case in a case-sensitive ax map",
       axWith(AnyMap::UNORDERED_MAP, "RELAYSTARTUPLOADFILTERS", linux), false, 0},
  };
}

class Cases final : public bi::ServiceCases {
public:
  explicit Cases(std::vector<cppmicroservices::ServiceProperties> all) : sets(std::move(all)) {}
  std::vector<cppmicroservices::ServiceProperties> properties() const override { return sets; }

private:
  std::vector<cppmicroservices::ServiceProperties> sets;
};

class ServicePropertiesTest : public BadInputTest {
protected:
  void SetUp() override {
    BadInputTest::SetUp();
    std::vector<cppmicroservices::ServiceProperties> sets;
    for (const auto& hostile : cases) {
      cppmicroservices::ServiceProperties properties{{"bi.case", text(hostile.label)}};
      if (!hostile.ax.Empty()) {
        properties.emplace("ax", hostile.ax);
      }
      sets.push_back(std::move(properties));
    }
    registration = context.RegisterService<bi::ServiceCases>(std::make_shared<Cases>(std::move(sets)));
    dir.add("bi_services");
  }
  void TearDown() override {
    registration.Unregister();
    BadInputTest::TearDown();
  }

  // The cases whose services the container holds, by the framework's use tracking.
  std::set<std::string> heldCases() {
    std::set<std::string> labels;
    for (const auto& reference : heldByContainer(context)) {
      labels.insert(reference.GetProperty("bi.case").ToString());
    }
    return labels;
  }

  // The service id of each case's service.
  std::map<std::string, std::string> idsByCase() {
    std::map<std::string, std::string> ids;
    for (const auto& reference : context.GetServiceReferences<bi::Target>()) {
      ids[reference.GetProperty("bi.case").ToString()] = serviceIdText(reference);
    }
    return ids;
  }

  const std::vector<PropertyCase> cases = propertyCases();
  cppmicroservices::ServiceRegistration<bi::ServiceCases> registration;
};

// Every kind of "ax" property: a service without an "ax" map always loads; inside the map, the
// list is judged as the filter rules say, each malformed part reported under the service's id.
// Two lists of a wrong kind stand for the rest, which the filter's own tests judge.
TEST_F(ServicePropertiesTest, EveryKindOfAxPropertyEndsInTheDocumentedDecision) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle("bi_services");
  ASSERT_EQ(context.GetServiceReferences<bi::Target>().size(), cases.size());
  const auto ids = idsByCase();

  container.loadServices(FilterTable{{"os", {"linux", true}}});
  const std::set<std::string> held = heldCases();
  for (const auto& hostile : cases) {
    SCOPED_TRACE(hostile.label);
    const std::string& id = ids.at(hostile.label);
    EXPECT_EQ(held.count(hostile.label), hostile.loaded ? 1U : 0U);
    std::size_t warnings = 0;
    for (const auto& line : logged(warning, "")) {
      warnings += line.message.rfind(id + ": ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(warnings, hostile.warnings);
    EXPECT_EQ(log.matching("Skipping service: " + id).size(), hostile.loaded ? 0U : 1U);
  }
  EXPECT_EQ(container.listManuallyLoadedServices().size(), held.size());

  // The unfiltered load takes every one of them, whatever its properties.
  container.loadAllServices();
  EXPECT_EQ(heldCases().size(), cases.size());
  container.unloadAllServices();
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
  EXPECT_TRUE(heldByContainer(context).empty());
}

// An "ax" map is found by an LDAP presence test like any other property, whatever it holds.
TEST_F(ServicePropertiesTest, LdapFiltersOverAxPropertiesMatchWithoutFailing) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle("bi_services");
  const std::size_t withAx = static_cast<std::size_t>(std::count_if(
      cases.begin(), cases.end(), [](const PropertyCase& hostile) { return !hostile.ax.Empty(); }));
  container.loadService("(&(objectclass=bi::Target)(ax=*))");
  EXPECT_EQ(heldByContainer(context).size(), withAx);
  container.loadService("(ax=relayStartupLoadFilters)");
  container.loadService("(ax=5)");
  EXPECT_EQ(container.listManuallyLoadedServices().size(), withAx + 2);
  container.unload();
  EXPECT_TRUE(heldByContainer(context).empty());
}

} // namespace
} // namespace relay::test
