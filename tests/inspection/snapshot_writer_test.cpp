#include "tree_json.h"

#include <relay/us_container/inspection.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using relay::us_container::BundleView;
using relay::us_container::FilterExplanation;
using relay::us_container::PropertyView;
using relay::us_container::ServiceView;
using relay::us_container::Snapshot;

Any nested(Any bottom, int levels, bool maps) {
  for (int level = 0; level < levels; ++level) {
    if (maps) {
      AnyMap wrapper(AnyMap::ORDERED_MAP);
      wrapper["k\xff"] = std::move(bottom);
      bottom = std::move(wrapper);
    } else {
      std::vector<Any> wrapper;
      wrapper.push_back(std::move(bottom));
      bottom = std::move(wrapper);
    }
  }
  return bottom;
}

std::string nestedJson(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + "{\"b\":1,\"a\":\"x\"}" +
         std::string(static_cast<std::size_t>(levels), ']');
}

AnyMap everyKind() {
  AnyMap map(AnyMap::UNORDERED_MAP);
  map["int"] = -3;
  map["long"] = 4L;
  map["unsigned"] = 5U;
  map["short"] = static_cast<short>(-6);
  map["double"] = 1e100;
  map["float"] = 0.1F;
  map["nan"] = 0.0 / 0.0;
  map["bool"] = true;
  map["empty"] = Any();
  map["char"] = 'c';
  map["strings"] = std::vector<std::string>{"a", "b\xfe"};
  map["list"] = std::vector<Any>{Any(1), Any(std::string("x\xc3")), Any(std::vector<Any>{})};
  map["controls"] = std::string("tab\t nul", 8) + std::string(1, '\0') + "\x01\x1f\"\\/";
  return map;
}

AnyMap linuxElement() {
  AnyMap element(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  element["os"] = std::string("linux");
  element["Zone"] = std::string("z\xff");
  return element;
}

FilterExplanation explanationWith(std::string json, std::vector<std::string> elementJson) {
  FilterExplanation explanation;
  explanation.list = FilterExplanation::List::list;
  explanation.outcome = FilterExplanation::Outcome::error;
  explanation.passes = true;
  explanation.json = std::move(json);
  explanation.error = "bad \xff";
  explanation.requiredNames = {"ok", "req\x80"};
  explanation.matchedElement = 1;
  std::size_t index = 0;
  for (auto& text : elementJson) {
    relay::us_container::ElementExplanation element;
    element.index = index++;
    element.json = std::move(text);
    element.requiredPresent = index % 2 == 0 ? "" : "present\xfe";
    relay::us_container::AttributeExplanation judged;
    judged.name = "name\xff";
    judged.value = "value\xfe";
    judged.tableName = "table\xfd";
    judged.wanted = "wanted\xfc";
    judged.verdict = relay::us_container::AttributeVerdict::differs;
    relay::us_container::AttributeExplanation failed;
    failed.name = "failed";
    failed.error = "error\xfb";
    failed.verdict = relay::us_container::AttributeVerdict::error;
    failed.reached = false;
    element.attributes = {judged, failed};
    explanation.elements.push_back(std::move(element));
  }
  return explanation;
}

struct Case {
  const char* name;
  // Control characters are escaped with hexadecimal digits of another case; all else is the same text.
  bool sameText;
  std::function<void(BundleView&, ServiceView&)> make;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all{
      {"plain entries", true, [](BundleView&, ServiceView&) {}},
      {"names that are not UTF-8", true,
       [](BundleView& bundle, ServiceView& service) {
         bundle.symbolicName = "sym\xff";
         bundle.version = "1.0\xfe";
         bundle.location = "/b/lib\xff\xfe.so";
         bundle.state = "ACT\x80";
         bundle.componentName = std::string("comp\xc3");
         bundle.recordedAs = {"plain", "odd\xc3", "\xed\xa0\x80"};
         bundle.filters = std::string("wrong kind \xff");
         bundle.manifest = {{"bundle.symbolic_name", std::string("sym\xff")},
                            {"key\xfe", std::string("v")},
                            {"list", std::vector<Any>{Any(std::string("\xff")), Any(2)}},
                            {"strings", std::vector<std::string>{"\xc0\x80"}}};
         service.interfaces = {"if\xff", "fine"};
         service.heldAs = {"(service.id=1)", "held\xfe"};
         service.properties = {{"objectclass", std::vector<std::string>{"if\xff", "fine"}},
                               {"x", std::string("\xff")},
                               {"xBytes", std::string("kept")},
                               {"y", std::string("\xfe")},
                               {"y-", std::string("between")},
                               {"yA", std::string("between too")}};
       }},
      {"every kind of value", false,
       [](BundleView& bundle, ServiceView& service) {
         bundle.filters = std::vector<Any>{Any(everyKind())};
         service.properties = {{"all", Any(everyKind())}, {"dup", Any(1)}, {"dup", Any(std::string("last"))}};
       }},
      {"deep lists and maps", true,
       [](BundleView& bundle, ServiceView& service) {
         bundle.filters = nested(std::string("bottom\xff"), 3000, false);
         bundle.manifest = {{"maps", nested(Any(everyKind()), 70, true)},
                            {"edge", nested(std::vector<std::string>{"s\xff"}, 59, false)},
                            {"empty", nested(Any(AnyMap(AnyMap::ORDERED_MAP)), 60, false)},
                            {"shallow", nested(std::string("\xfe"), 58, true)}};
         service.properties = {{"deep", nested(std::string("x"), 200, true)},
                               {"edge", nested(std::vector<Any>{Any(std::string("\xff"))}, 59, false)}};
       }},
      {"explanations", true,
       [](BundleView& bundle, ServiceView& service) {
         bundle.filter = explanationWith(
             R"([{"b":1,"a":[true,null,-0,1.5e300,18446744073709551615,18446744073709551616,"\u00e9\n"]}])",
             {R"({"dup":1,"dup":2,"z":{},"a":[]})", "not json", "\"unterminated", "bytes \xff",
              "[\"caf\xe9\"]", "\xEF\xBB\xBF[1]", "", "  7  ", "[1,]", nestedJson(70), nestedJson(57),
              R"("\ud800")"});
         service.startupLoad = explanationWith("null", {"{\"a\":\"b\"}"});
         service.startupLoad->outcome = FilterExplanation::Outcome::matched;
         service.startupLoad->matchedElement.reset();
       }},
      {"explanations of real filter lists", false,
       [](BundleView& bundle, ServiceView& service) {
         bundle.filters =
             std::vector<Any>{Any(linuxElement()), Any(std::string("not a map")), Any(everyKind())};
         const relay::us_container::FilterTable table{{"os", {"linux", true}}};
         bundle.filter = relay::us_container::explainFilter(bundle.filters, table);
         service.startupLoad = relay::us_container::explainFilter(Any(std::string("wrong kind")), table);
       }},
  };
  return all;
}

class SnapshotWriter : public ::testing::TestWithParam<std::size_t> {};

// The streaming writer against the tree it replaces: the same document, for every entry and
// indentation, and each entry alone as it is within the document.
TEST_P(SnapshotWriter, WritesWhatTheTreeWrote) {
  const Case& each = cases()[GetParam()];
  SCOPED_TRACE(each.name);
  BundleView bundle;
  bundle.id = 7;
  bundle.symbolicName = "plain";
  bundle.state = "ACTIVE";
  bundle.servicesInUse = {3, 4};
  ServiceView service;
  service.id = 3;
  service.bundle = 7;
  service.usingBundles = {1, 7};
  service.interfaces = {"relay::Plain"};
  each.make(bundle, service);
  Snapshot snapshot;
  snapshot.containerBundle = 1;
  snapshot.bundles = {bundle};
  snapshot.services = {service};
  snapshot.rememberedServices = {"a", "b\xff"};

  for (const int indent : {-1, 0, 2}) {
    const std::string streamed = relay::us_container::toJson(snapshot, indent);
    const std::string tree = relay::us_container::testing::treeJson(snapshot, indent);
    const auto document = nlohmann::json::parse(streamed);
    EXPECT_EQ(document, nlohmann::json::parse(tree)) << streamed << "\n" << tree;
    if (each.sameText) {
      EXPECT_EQ(streamed, tree);
    }
    EXPECT_EQ(nlohmann::json::parse(relay::us_container::toJson(bundle, indent)),
              document.at("bundles").at(0));
    EXPECT_EQ(nlohmann::json::parse(relay::us_container::toJson(service, indent)),
              document.at("services").at(0));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapshotWriter, ::testing::Range<std::size_t>(0, 6));

// Many entries, as the writer sizes its text from the first ones: strings with a character to
// escape (or not) at every place of an eight-byte word, and explanations whose texts repeat in
// turns longer than the writer keeps.
TEST(SnapshotWriterMany, WritesWhatTheTreeWrote) {
  const std::vector<std::string> marks{"\"", "\\", "/", "\x7f", "\xc3\xa9", "\xff", "\n", "\x1f"};
  const std::vector<std::string> texts{"[1]",  "{\"a\":\"b\\\"\"}", "null", "[{\"os\":\"linux\"}]", "nope",
                                       "[[2]]"};
  for (const bool controls : {false, true}) {
    SCOPED_TRACE(controls ? "with control characters" : "without");
    Snapshot snapshot;
    snapshot.containerBundle = 1;
    std::size_t at = 0;
    for (long id = 0; id < 700; ++id, ++at) {
      const std::string& mark = marks[at % (controls ? marks.size() : marks.size() - 2)];
      std::string text = std::string(at % 19, 'x') + mark + std::string(at % 7, 'y');
      if (id < 300) {
        BundleView bundle;
        bundle.id = id;
        bundle.symbolicName = text;
        bundle.location = "/b/" + text;
        bundle.state = "ACTIVE";
        bundle.manifest = {{"name", Any(text)}, {std::string(id % 3, 'k') + text, Any(id)}};
        bundle.filter = explanationWith(texts[at % texts.size()], {texts[(at + 1) % texts.size()]});
        snapshot.bundles.push_back(std::move(bundle));
      }
      ServiceView service;
      service.id = id * 2;
      service.interfaces = {text};
      service.heldAs = {"(service.id=" + std::to_string(id * 2) + ")"};
      service.properties = {{"objectclass", std::vector<std::string>{text}}, {"s", Any(text)}};
      if (id % 5 != 0) {
        service.startupLoad = explanationWith(texts[(at * 7) % texts.size()], {texts[at % texts.size()]});
      }
      snapshot.services.push_back(std::move(service));
    }
    for (const int indent : {-1, 2}) {
      const std::string streamed = relay::us_container::toJson(snapshot, indent);
      const std::string tree = relay::us_container::testing::treeJson(snapshot, indent);
      if (controls) {
        EXPECT_EQ(nlohmann::json::parse(streamed), nlohmann::json::parse(tree));
      } else {
        EXPECT_EQ(streamed, tree);
      }
    }
  }
}

// Every file of the fuzzers' corpus, whole and cut in half, as a filter list's JSON text: the
// writer's parser must accept and refuse what the tree's parser did, and write the same values.
TEST(SnapshotWriterTexts, AcceptAndRefuseWhatTheTreeDid) {
  std::size_t texts = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(RELAY_FUZZ_CORPUS)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& text : {whole, whole.substr(0, whole.size() / 2)}) {
      SCOPED_TRACE(entry.path().string() + ": " + text.substr(0, 200));
      Snapshot snapshot;
      BundleView bundle;
      bundle.filter = explanationWith(text, {text});
      snapshot.bundles.push_back(bundle);
      EXPECT_EQ(nlohmann::json::parse(relay::us_container::toJson(snapshot, -1)),
                nlohmann::json::parse(relay::us_container::testing::treeJson(snapshot, -1)));
      ++texts;
    }
  }
  EXPECT_GT(texts, 100U);
}

TEST(SnapshotWriterEntries, FindsByIdAndAddsTheExplanationText) {
  Snapshot snapshot;
  for (const long id : {2L, 5L, 9L}) {
    BundleView bundle;
    bundle.id = id;
    snapshot.bundles.push_back(bundle);
    ServiceView service;
    service.id = id * 10;
    snapshot.services.push_back(service);
  }
  ASSERT_NE(relay::us_container::findBundle(snapshot, 5), nullptr);
  EXPECT_EQ(relay::us_container::findBundle(snapshot, 5)->id, 5);
  EXPECT_EQ(relay::us_container::findBundle(snapshot, 4), nullptr);
  EXPECT_EQ(relay::us_container::findBundle(snapshot, 10), nullptr);
  ASSERT_NE(relay::us_container::findService(snapshot, 90), nullptr);
  EXPECT_EQ(relay::us_container::findService(snapshot, 90)->id, 90);
  EXPECT_EQ(relay::us_container::findService(snapshot, 1), nullptr);

  const BundleView& bundle = *relay::us_container::findBundle(snapshot, 9);
  const auto written = nlohmann::json::parse(relay::us_container::toJson(bundle, -1, true));
  EXPECT_EQ(written.at("explanation"), relay::us_container::toText(bundle.filter, ""));
  EXPECT_EQ(written.at("id"), 9);
}

} // namespace
