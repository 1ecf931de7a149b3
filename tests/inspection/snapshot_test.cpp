#include <relay/us_container/inspection.h>

#include "support/container_fixture.h"
#include "support/json_schema.h"

#include <bedrock/install.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceObjects.h>
#include <test_interfaces/ev_services.h>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using relay::us_container::BundleView;
using relay::us_container::FilterExplanation;
using relay::us_container::FilterTable;
using relay::us_container::ServiceView;
using relay::us_container::Snapshot;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const FilterTable proLinux{{"os", {"linux", false}}, {"edition", {"pro", true}}};

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// in_provider and in_user started by the container under their file names, in_nameless only
// installed, and in_provider's IPlain held by interface name.
class SnapshotTest : public relay::test::ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    providerFile = fileName(dir.add("in_provider"));
    userFile = fileName(dir.add("in_user"));
    namelessPath = dir.add("in_nameless");
    auto& container = dirContainer();
    container.startBundle(providerFile);
    container.startBundle(userFile);
    bedrock::cppmicroservices::install(kit::filesystem::path(namelessPath));
    container.loadService("in::IPlain");
  }

  static const BundleView& bundleNamed(const Snapshot& snapshot, const std::string& name) {
    const auto found = std::find_if(snapshot.bundles.begin(), snapshot.bundles.end(),
                                    [&](const BundleView& bundle) { return bundle.symbolicName == name; });
    if (found == snapshot.bundles.end()) {
      throw std::runtime_error("no bundle " + name);
    }
    return *found;
  }
  static const ServiceView& serviceOf(const Snapshot& snapshot, const std::string& interface) {
    const auto found =
        std::find_if(snapshot.services.begin(), snapshot.services.end(), [&](const ServiceView& service) {
          return std::find(service.interfaces.begin(), service.interfaces.end(), interface) !=
                 service.interfaces.end();
        });
    if (found == snapshot.services.end()) {
      throw std::runtime_error("no service " + interface);
    }
    return *found;
  }

  std::string providerFile;
  std::string userFile;
  std::string namelessPath;
};

TEST_F(SnapshotTest, ShowsBundlesAsTheFrameworkAndTheContainerKnowThem) {
  const Snapshot snapshot = relay::us_container::takeSnapshot(dirContainer(), proLinux);
  ASSERT_EQ(snapshot.bundles.size(), 4U);
  EXPECT_TRUE(std::is_sorted(snapshot.bundles.begin(), snapshot.bundles.end(),
                             [](const BundleView& a, const BundleView& b) { return a.id < b.id; }));
  EXPECT_EQ(snapshot.containerBundle, context.GetBundle().GetBundleId());

  const BundleView& provider = bundleNamed(snapshot, "in_provider");
  EXPECT_EQ(provider.version, "2.1.0");
  EXPECT_EQ(provider.state, "ACTIVE");
  EXPECT_EQ(fileName(provider.location), providerFile);
  EXPECT_EQ(provider.componentName, std::optional<std::string>("in_provider_component"));
  EXPECT_THAT(provider.recordedAs, ElementsAre(providerFile));
  EXPECT_TRUE(provider.filter.passes);
  EXPECT_EQ(provider.filter.matchedElement, std::optional<std::size_t>(1));
  EXPECT_EQ(provider.filter.elements.size(), 2U);

  const BundleView& nameless = bundleNamed(snapshot, "in_nameless");
  EXPECT_EQ(nameless.componentName, std::nullopt);
  EXPECT_EQ(nameless.state, "INSTALLED");
  EXPECT_TRUE(nameless.recordedAs.empty());
  EXPECT_EQ(nameless.filter.list, FilterExplanation::List::absent);
  EXPECT_FALSE(nameless.filter.passes);

  const BundleView& user = bundleNamed(snapshot, "in_user");
  EXPECT_THAT(user.servicesInUse, ElementsAre(serviceOf(snapshot, "in::IProvided").id));
}

TEST_F(SnapshotTest, ShowsServicesTheirUsersAndWhatTheContainerHolds) {
  const Snapshot snapshot = relay::us_container::takeSnapshot(dirContainer(), proLinux);
  const long provider = bundleNamed(snapshot, "in_provider").id;
  const long user = bundleNamed(snapshot, "in_user").id;
  ASSERT_EQ(snapshot.services.size(), 2U);

  const ServiceView& provided = serviceOf(snapshot, "in::IProvided");
  EXPECT_EQ(provided.bundle, provider);
  EXPECT_THAT(provided.usingBundles, ElementsAre(user));
  EXPECT_TRUE(provided.heldAs.empty());
  ASSERT_TRUE(provided.startupLoad.has_value());
  // {os: linux} agrees, but the table requires the edition, which the element does not carry.
  EXPECT_FALSE(provided.startupLoad->passes);
  EXPECT_EQ(provided.startupLoad->outcome, FilterExplanation::Outcome::noElementMatched);
  ASSERT_EQ(provided.startupLoad->elements.size(), 1U);
  EXPECT_EQ(provided.startupLoad->elements[0].verdict,
            relay::us_container::ElementExplanation::Verdict::requiredMissing);

  const ServiceView& plain = serviceOf(snapshot, "in::IPlain");
  EXPECT_THAT(plain.heldAs, ElementsAre("in::IPlain"));
  EXPECT_THAT(plain.usingBundles, ElementsAre(snapshot.containerBundle));
  EXPECT_FALSE(plain.startupLoad.has_value());
  EXPECT_THAT(snapshot.rememberedServices, ElementsAre("in::IPlain"));
}

class Greeter final : public ev_test::IGreeter {
public:
  std::string greet() const override { return "hello"; }
};

// Services registered one after another with filter lists that repeat and that differ in kind,
// map type or member: each service's explanation is its own list's, however its neighbours' went.
TEST_F(SnapshotTest, EachServiceIsExplainedByItsOwnFilterList) {
  using cppmicroservices::Any;
  using cppmicroservices::AnyMap;
  const auto element = [](AnyMap::map_type type, Any edition) {
    AnyMap map(type);
    map["os"] = std::string("linux");
    map["edition"] = std::move(edition);
    return Any(std::vector<Any>{Any(std::move(map))});
  };
  const auto ci = AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS;
  const std::vector<Any> lists{element(ci, std::string("pro")),
                               element(ci, std::string("pro")),
                               element(ci, std::string("std")),
                               element(ci, std::string("std")),
                               element(AnyMap::ORDERED_MAP, std::string("std")),
                               element(ci, 1),
                               element(ci, std::string("1")),
                               element(ci, 1L),
                               element(ci, true),
                               element(ci, std::string("true")),
                               element(ci, std::vector<std::string>{"pro"}),
                               element(ci, std::string("pro")),
                               Any(std::string("not a list")),
                               Any(std::string("not a list")),
                               Any(std::vector<Any>{}),
                               element(ci, std::string("pro"))};
  std::vector<cppmicroservices::ServiceRegistration<ev_test::IGreeter>> registrations;
  for (std::size_t index = 0; index < lists.size(); ++index) {
    AnyMap ax(ci);
    ax["relayStartupLoadFilters"] = lists[index];
    registrations.push_back(context.RegisterService<ev_test::IGreeter>(
        std::make_shared<Greeter>(), {{"ax", Any(std::move(ax))}, {"tag", Any(static_cast<int>(index))}}));
  }

  const Snapshot snapshot = relay::us_container::takeSnapshot(dirContainer(), proLinux);
  std::size_t checked = 0;
  for (const ServiceView& service : snapshot.services) {
    const auto tag = std::find_if(service.properties.begin(), service.properties.end(),
                                  [](const auto& property) { return property.key == "tag"; });
    if (tag == service.properties.end()) {
      continue;
    }
    const auto index = static_cast<std::size_t>(cppmicroservices::any_cast<int>(tag->value));
    SCOPED_TRACE(index);
    ASSERT_TRUE(service.startupLoad.has_value());
    EXPECT_EQ(relay::us_container::toJson(*service.startupLoad),
              relay::us_container::toJson(relay::us_container::explainFilter(lists[index], proLinux)));
    ++checked;
  }
  EXPECT_EQ(checked, lists.size());
}

// Objects of a prototype-scope service do not make their holder one of the service's users, yet the
// holder uses the service.
TEST_F(SnapshotTest, AHolderOfPrototypeObjectsListsTheServiceInUse) {
  dirContainer().startBundle(fileName(dir.add("ev_prototype")));
  const auto reference = context.GetServiceReference<ev_test::IGreeter>();
  ASSERT_TRUE(reference);
  auto objects = context.GetServiceObjects(reference);
  const auto greeter = objects.GetService();
  ASSERT_TRUE(greeter);

  const Snapshot snapshot = relay::us_container::takeSnapshot(dirContainer(), proLinux);
  const ServiceView& prototype = serviceOf(snapshot, us_service_interface_iid<ev_test::IGreeter>());
  EXPECT_THAT(prototype.usingBundles, Not(Contains(snapshot.containerBundle)));
  const auto host =
      std::find_if(snapshot.bundles.begin(), snapshot.bundles.end(),
                   [&](const BundleView& bundle) { return bundle.id == snapshot.containerBundle; });
  ASSERT_NE(host, snapshot.bundles.end());
  EXPECT_THAT(host->servicesInUse, Contains(prototype.id));
  EXPECT_TRUE(std::is_sorted(host->servicesInUse.begin(), host->servicesInUse.end()));
  EXPECT_THAT(bundleNamed(snapshot, "in_user").servicesInUse,
              ElementsAre(serviceOf(snapshot, "in::IProvided").id));
}

TEST_F(SnapshotTest, JsonParsesBackWithValuesOfTheirOwnKind) {
  const Snapshot snapshot = relay::us_container::takeSnapshot(dirContainer(), proLinux);
  const std::string text = relay::us_container::toJson(snapshot);
  EXPECT_TRUE(relay::test::matchesSchema(text, "snapshot"));
  const auto document = nlohmann::json::parse(text);
  ASSERT_EQ(document["bundles"].size(), snapshot.bundles.size());
  ASSERT_EQ(document["services"].size(), snapshot.services.size());
  EXPECT_EQ(document["containerBundle"], snapshot.containerBundle);
  EXPECT_EQ(document["rememberedServices"], nlohmann::json::array({"in::IPlain"}));

  const auto bundleDocument = [&](const std::string& name) {
    for (const auto& bundle : document["bundles"]) {
      if (bundle["symbolicName"] == name) {
        return bundle;
      }
    }
    throw std::runtime_error("no bundle " + name + " in the document");
  };
  const auto provider = bundleDocument("in_provider");
  EXPECT_EQ(provider["id"], bundleNamed(snapshot, "in_provider").id);
  EXPECT_EQ(provider["componentName"], "in_provider_component");
  EXPECT_EQ(provider["version"], "2.1.0");
  EXPECT_EQ(provider["recordedAs"], nlohmann::json::array({providerFile}));
  EXPECT_EQ(provider["filters"][1]["edition"], "pro");
  EXPECT_EQ(provider["filter"]["passes"], true);
  EXPECT_EQ(provider["filter"]["matchedElement"], 1);
  EXPECT_EQ(provider["filter"]["elements"][0]["verdict"], "differs");
  EXPECT_TRUE(bundleDocument("in_nameless")["componentName"].is_null());
  EXPECT_EQ(bundleDocument("in_nameless")["filter"]["outcome"], "absentRequiredMissing");

  const ServiceView& provided = serviceOf(snapshot, "in::IProvided");
  const auto service = *std::find_if(document["services"].begin(), document["services"].end(),
                                     [&](const nlohmann::json& each) { return each["id"] == provided.id; });
  EXPECT_EQ(service["interfaces"], nlohmann::json::array({"in::IProvided"}));
  EXPECT_EQ(service["properties"]["rank"], 3);
  EXPECT_EQ(service["properties"]["ratio"], 1.5);
  EXPECT_EQ(service["properties"]["tags"], nlohmann::json::array({"a", "b"}));
  EXPECT_EQ(service["properties"]["service.id"], provided.id);
  EXPECT_EQ(service["properties"]["ax"]["relayStartupLoadFilters"][0]["os"], "linux");
  EXPECT_EQ(service["usingBundles"], nlohmann::json::array({bundleNamed(snapshot, "in_user").id}));
  EXPECT_EQ(service["startupLoad"]["passes"], false);
  EXPECT_TRUE(
      std::find_if(document["services"].begin(), document["services"].end(), [](const nlohmann::json& each) {
        return each["heldAs"] == nlohmann::json::array({"in::IPlain"}) && each["startupLoad"].is_null();
      }) != document["services"].end());
}

TEST_F(SnapshotTest, GraphHasAnEdgePerUseAndMarksWhatTheContainerHolds) {
  const Snapshot snapshot = relay::us_container::takeSnapshot(dirContainer(), proLinux);
  const std::string dot = relay::us_container::toDot(snapshot);
  const auto node = [&](const std::string& name) {
    return "bundle_" + std::to_string(bundleNamed(snapshot, name).id);
  };
  const std::string holder = "bundle_" + std::to_string(snapshot.containerBundle);
  EXPECT_THAT(dot, HasSubstr("digraph bundles {\n"));
  EXPECT_THAT(dot, HasSubstr("  " + node("in_user") + " -> " + node("in_provider") +
                             " [label=\"in::IProvided\"];\n"));
  EXPECT_THAT(dot, HasSubstr("  " + holder + " -> " + node("in_provider") +
                             " [label=\"in::IPlain\\nheld as in::IPlain\", penwidth=2"));
  EXPECT_THAT(dot,
              HasSubstr("  " + node("in_provider") + " [label=\"in_provider (in_provider_component)\\n#" +
                        std::to_string(bundleNamed(snapshot, "in_provider").id) + " ACTIVE\\nrecorded as " +
                        providerFile + "\"];\n"));
  EXPECT_THAT(dot,
              HasSubstr("  " + node("in_nameless") + " [label=\"in_nameless\\n#" +
                        std::to_string(bundleNamed(snapshot, "in_nameless").id) + " INSTALLED\", style="));
  // Only the edges named above: the nameless bundle uses nothing and nothing uses the user.
  EXPECT_EQ(std::count(dot.begin(), dot.end(), '>'), 2);
}

// The container holds in::IProvided too, which in_user also uses: only the container's edge to it
// is drawn as held.
TEST_F(SnapshotTest, GraphMarksOnlyTheContainersOwnEdgeToAServiceOthersUseToo) {
  dirContainer().loadService("in::IProvided");
  const Snapshot snapshot = relay::us_container::takeSnapshot(dirContainer(), proLinux);
  const std::string dot = relay::us_container::toDot(snapshot);
  const auto node = [&](const std::string& name) {
    return "bundle_" + std::to_string(bundleNamed(snapshot, name).id);
  };
  const std::string holder = "bundle_" + std::to_string(snapshot.containerBundle);
  EXPECT_THAT(serviceOf(snapshot, "in::IProvided").heldAs, ElementsAre("in::IProvided"));
  EXPECT_THAT(dot, HasSubstr("  " + node("in_user") + " -> " + node("in_provider") +
                             " [label=\"in::IProvided\"];\n"));
  EXPECT_THAT(dot, HasSubstr("  " + holder + " -> " + node("in_provider") + " [label=\""));
  EXPECT_THAT(dot, HasSubstr("in::IProvided\\nheld as in::IProvided"));
  EXPECT_EQ(std::count(dot.begin(), dot.end(), '>'), 2);
}

// in_provider is installed first but started last, so its services come after rp_greeter's in
// id order though its bundle comes first.
class SnapshotOrderTest : public relay::test::ContainerTest {};

TEST_F(SnapshotOrderTest, ServicesComeByIdWhateverTheOrderOfTheirBundles) {
  const std::string providerFile = fileName(dir.add("in_provider"));
  const std::string greeterFile = fileName(dir.add("rp_greeter"));
  bedrock::cppmicroservices::install(kit::filesystem::path((dir.path() / providerFile).string()));
  auto& container = dirContainer();
  container.startBundle(greeterFile);
  container.startBundle(providerFile);

  const Snapshot snapshot = relay::us_container::takeSnapshot(container, proLinux);
  std::vector<long> bundles;
  std::vector<std::string> firstInterfaces;
  for (const auto& bundle : snapshot.bundles) {
    bundles.push_back(bundle.id);
  }
  for (const auto& service : snapshot.services) {
    firstInterfaces.push_back(service.interfaces.empty() ? "" : service.interfaces.front());
  }
  EXPECT_TRUE(std::is_sorted(bundles.begin(), bundles.end()));
  ASSERT_EQ(snapshot.services.size(), 3U);
  EXPECT_THAT(firstInterfaces, ElementsAre("rp::IGreeter", "in::IProvided", "in::IPlain"));
  EXPECT_LT(snapshot.services[0].id, snapshot.services[1].id);
  EXPECT_LT(snapshot.services[1].id, snapshot.services[2].id);
  EXPECT_GT(snapshot.services[0].bundle, snapshot.services[1].bundle);
}

TEST_F(SnapshotTest, StoppedProviderLeavesNoEdge) {
  dirContainer().stopBundle(providerFile);
  const Snapshot snapshot = relay::us_container::takeSnapshot(dirContainer(), proLinux);
  EXPECT_TRUE(snapshot.services.empty());
  EXPECT_EQ(bundleNamed(snapshot, "in_provider").state, "RESOLVED");
  EXPECT_EQ(relay::us_container::toDot(snapshot).find("->"), std::string::npos);
}

TEST(SnapshotDot, QuotesNamesThatDotWouldReadOtherwise) {
  Snapshot snapshot;
  BundleView bundle;
  bundle.id = 7;
  bundle.symbolicName = "a\"b\\c";
  bundle.state = "ACTIVE";
  snapshot.bundles.push_back(bundle);
  EXPECT_THAT(relay::us_container::toDot(snapshot),
              HasSubstr("  bundle_7 [label=\"a\\\"b\\\\c\\n#7 ACTIVE\"];\n"));
}

} // namespace
