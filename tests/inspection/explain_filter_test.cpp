#include <relay/us_container/inspection.h>

#include "support/json_schema.h"
#include "support/log_capture.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using relay::us_container::AttributeVerdict;
using relay::us_container::ElementExplanation;
using relay::us_container::explainFilter;
using relay::us_container::FilterExplanation;
using relay::us_container::FilterTable;
using Verdict = ElementExplanation::Verdict;
using Outcome = FilterExplanation::Outcome;

// One-entry elements keep the attribute order fixed whatever the map's hash order; elements with
// several entries use an ordered map.
Any element(std::initializer_list<std::pair<const std::string, Any>> entries,
            AnyMap::map_type type = AnyMap::ORDERED_MAP) {
  AnyMap map(type);
  for (const auto& entry : entries) {
    map.emplace(entry.first, entry.second);
  }
  return Any(std::move(map));
}

Any text(const char* value) {
  return Any(std::string(value));
}

Any list(std::vector<Any> elements) {
  return Any(std::move(elements));
}

const FilterTable osTable{{"os", {"linux", false}}};
const FilterTable editionRequired{{"os", {"linux", false}}, {"edition", {"pro", true}}};

struct ExplainCase {
  std::string label;
  Any filters;
  FilterTable table;
  bool passes;
  Outcome outcome;
  FilterExplanation::List list;
  std::vector<Verdict> elements; // per element
  std::vector<bool> reached;     // per element
  std::optional<std::size_t> matchedElement;
};

void PrintTo(const ExplainCase& c, std::ostream* out) {
  *out << c.label;
}

class ExplainCases : public ::testing::TestWithParam<ExplainCase> {};

// Every case also goes through checkFilter, whose answer the explanation must repeat.
TEST_P(ExplainCases, GivesTheVerdictsAndCheckFiltersAnswer) {
  const ExplainCase& c = GetParam();
  const FilterExplanation explanation = explainFilter(c.filters, c.table);
  EXPECT_EQ(explanation.passes, c.passes);
  EXPECT_EQ(relay::us_container::checkFilter(c.filters, c.table, "case"), c.passes);
  EXPECT_EQ(explanation.outcome, c.outcome);
  EXPECT_EQ(explanation.list, c.list);
  EXPECT_EQ(explanation.matchedElement, c.matchedElement);
  std::vector<Verdict> verdicts;
  std::vector<bool> reached;
  for (const auto& each : explanation.elements) {
    verdicts.push_back(each.verdict);
    reached.push_back(each.reached);
  }
  EXPECT_EQ(verdicts, c.elements);
  EXPECT_EQ(reached, c.reached);
  EXPECT_TRUE(relay::test::matchesSchema(relay::us_container::toJson(explanation), "filter-explanation"));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ExplainCases,
    ::testing::Values(
        ExplainCase{"absent, nothing required",
                    Any(),
                    osTable,
                    true,
                    Outcome::absentNothingRequired,
                    FilterExplanation::List::absent,
                    {},
                    {},
                    std::nullopt},
        ExplainCase{"absent, edition required",
                    Any(),
                    editionRequired,
                    false,
                    Outcome::absentRequiredMissing,
                    FilterExplanation::List::absent,
                    {},
                    {},
                    std::nullopt},
        ExplainCase{"a single map instead of a list",
                    element({{"os", text("linux")}}),
                    osTable,
                    true,
                    Outcome::absentNothingRequired,
                    FilterExplanation::List::wrongKind,
                    {},
                    {},
                    std::nullopt},
        ExplainCase{"a string, edition required",
                    text("linux"),
                    editionRequired,
                    false,
                    Outcome::absentRequiredMissing,
                    FilterExplanation::List::wrongKind,
                    {},
                    {},
                    std::nullopt},
        ExplainCase{"an empty list",
                    list({}),
                    {},
                    false,
                    Outcome::noElementMatched,
                    FilterExplanation::List::list,
                    {},
                    {},
                    std::nullopt},
        ExplainCase{"a non-map is skipped, the next element matches",
                    list({text("x"), element({{"os", text("linux")}})}),
                    osTable,
                    true,
                    Outcome::matched,
                    FilterExplanation::List::list,
                    {Verdict::skipped, Verdict::matches},
                    {true, true},
                    0 + 1},
        ExplainCase{"elements after the match are explained but not reached",
                    list({element({{"os", text("linux")}}), element({{"os", text("windows")}}), text("x")}),
                    osTable,
                    true,
                    Outcome::matched,
                    FilterExplanation::List::list,
                    {Verdict::matches, Verdict::differs, Verdict::skipped},
                    {true, false, false},
                    0},
        ExplainCase{"of two matching elements the first decides",
                    list({element({{"os", text("linux")}}), element({{"os", text("linux")}})}),
                    osTable,
                    true,
                    Outcome::matched,
                    FilterExplanation::List::list,
                    {Verdict::matches, Verdict::matches},
                    {true, false},
                    0},
        ExplainCase{"agrees but carries no required attribute, then matches with it",
                    list({element({{"os", text("linux")}}),
                          element({{"edition", text("pro")}, {"os", text("linux")}})}),
                    editionRequired,
                    true,
                    Outcome::matched,
                    FilterExplanation::List::list,
                    {Verdict::requiredMissing, Verdict::matches},
                    {true, true},
                    1},
        ExplainCase{"a required attribute with another value differs",
                    list({element({{"edition", text("home")}})}),
                    editionRequired,
                    false,
                    Outcome::noElementMatched,
                    FilterExplanation::List::list,
                    {Verdict::differs},
                    {true},
                    std::nullopt},
        ExplainCase{"a value without text on the walk's path lets it pass",
                    list({element({{"os", Any()}})}),
                    osTable,
                    true,
                    Outcome::error,
                    FilterExplanation::List::list,
                    {Verdict::error},
                    {true},
                    std::nullopt},
        ExplainCase{
            "a value without text past the first difference changes nothing",
            list({element({{"a", text("x")}, {"b", Any()}, {"os", text("windows")}}, AnyMap::ORDERED_MAP)}),
            FilterTable{{"a", {"y", false}}},
            false,
            Outcome::noElementMatched,
            FilterExplanation::List::list,
            {Verdict::differs},
            {true},
            std::nullopt},
        ExplainCase{"a value without text past the match changes nothing",
                    list({element({{"os", text("linux")}}), element({{"os", Any()}})}),
                    osTable,
                    true,
                    Outcome::matched,
                    FilterExplanation::List::list,
                    {Verdict::matches, Verdict::error},
                    {true, false},
                    0}),
    [](const ::testing::TestParamInfo<ExplainCase>& param) { return "case" + std::to_string(param.index); });

TEST(ExplainFilter, NamesEachAttributesVerdictWithBothValues) {
  const Any filters =
      list({element({{"arch", text("x64")}, {"edition", text("home")}, {"os", text("linux")}, {"z", Any(3)}},
                    AnyMap::ORDERED_MAP)});
  const FilterExplanation explanation = explainFilter(filters, editionRequired);
  ASSERT_EQ(explanation.elements.size(), 1U);
  const auto& attributes = explanation.elements[0].attributes;
  ASSERT_EQ(attributes.size(), 4U);
  EXPECT_EQ(attributes[0].verdict, AttributeVerdict::notInTable);
  EXPECT_EQ(attributes[0].value, "x64");
  EXPECT_TRUE(attributes[0].reached);
  EXPECT_EQ(attributes[1].verdict, AttributeVerdict::differs);
  EXPECT_EQ(attributes[1].value, "home");
  EXPECT_EQ(attributes[1].wanted, "pro");
  EXPECT_TRUE(attributes[1].reached);
  // checkFilter stops at the first difference; the rest is judged all the same.
  EXPECT_EQ(attributes[2].verdict, AttributeVerdict::agrees);
  EXPECT_FALSE(attributes[2].reached);
  EXPECT_EQ(attributes[3].verdict, AttributeVerdict::notInTable);
  EXPECT_EQ(attributes[3].value, "3");
  EXPECT_EQ(explanation.requiredNames, std::vector<std::string>{"edition"});
  EXPECT_EQ(explanation.json, R"([{"arch" : "x64", "edition" : "home", "os" : "linux", "z" : 3}])");
}

// A manifest's map ignores letter case, so its "EDITION" is judged by the table's "edition"; each
// table name that the attribute answers to gives one verdict.
TEST(ExplainFilter, JudgesNamesAsTheElementsMapComparesThem) {
  const FilterTable table{{"edition", {"pro", true}}, {"Edition", {"home", false}}};
  const Any folded = list({element({{"EDITION", text("home")}}, AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS)});
  const FilterExplanation explanation = explainFilter(folded, table);
  EXPECT_FALSE(explanation.passes);
  EXPECT_EQ(relay::us_container::checkFilter(folded, table, "case"), explanation.passes);
  ASSERT_EQ(explanation.elements.size(), 1U);
  std::vector<std::pair<std::string, AttributeVerdict>> verdicts;
  for (const auto& attribute : explanation.elements[0].attributes) {
    EXPECT_EQ(attribute.name, "EDITION");
    verdicts.emplace_back(attribute.tableName, attribute.verdict);
  }
  std::sort(verdicts.begin(), verdicts.end());
  EXPECT_EQ(verdicts, (std::vector<std::pair<std::string, AttributeVerdict>>{
                          {"Edition", AttributeVerdict::agrees}, {"edition", AttributeVerdict::differs}}));

  // An attribute that no table name answers to is listed all the same.
  const Any more = list({element({{"EDITION", text("home")}, {"Arch", text("x64")}},
                                 AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS)});
  const FilterExplanation withArch = explainFilter(more, table);
  ASSERT_EQ(withArch.elements.size(), 1U);
  std::vector<std::tuple<std::string, std::string, AttributeVerdict>> listed;
  for (const auto& attribute : withArch.elements[0].attributes) {
    listed.emplace_back(attribute.name, attribute.tableName, attribute.verdict);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::tuple<std::string, std::string, AttributeVerdict>>{
                        {"Arch", "", AttributeVerdict::notInTable},
                        {"EDITION", "Edition", AttributeVerdict::agrees},
                        {"EDITION", "edition", AttributeVerdict::differs}}));

  // A map that compares names exactly keeps "EDITION" apart from both.
  const Any exact = list({element({{"EDITION", text("home")}}, AnyMap::ORDERED_MAP)});
  const FilterExplanation apart = explainFilter(exact, table);
  ASSERT_EQ(apart.elements.size(), 1U);
  ASSERT_EQ(apart.elements[0].attributes.size(), 1U);
  EXPECT_EQ(apart.elements[0].attributes[0].verdict, AttributeVerdict::notInTable);
  EXPECT_EQ(apart.elements[0].verdict, Verdict::requiredMissing);
}

TEST(ExplainFilter, WritesNothingToTheLog) {
  relay::test::LogCapture capture;
  explainFilter(list({text("x"), element({{"os", Any()}})}), osTable);
  explainFilter(text("x"), osTable);
  EXPECT_TRUE(capture.records().empty());
}

TEST(ExplainFilter, JsonCarriesTheVerdicts) {
  const Any filters = list({text("x"), element({{"edition", text("pro")}, {"os", text("linux")}})});
  const auto document =
      nlohmann::json::parse(relay::us_container::toJson(explainFilter(filters, editionRequired)));
  EXPECT_EQ(document["passes"], true);
  EXPECT_EQ(document["outcome"], "matched");
  EXPECT_EQ(document["matchedElement"], 1);
  EXPECT_EQ(document["requiredNames"], nlohmann::json::array({"edition"}));
  EXPECT_EQ(document["json"][1]["os"], "linux");
  EXPECT_EQ(document["elements"][0]["verdict"], "skipped");
  EXPECT_EQ(document["elements"][0]["json"], "x");
  EXPECT_EQ(document["elements"][1]["requiredPresent"], "edition");
  EXPECT_EQ(document["elements"][1]["attributes"][0]["name"], "edition");
  EXPECT_EQ(document["elements"][1]["attributes"][0]["verdict"], "agrees");
  EXPECT_EQ(document["elements"][1]["attributes"][0]["wanted"], "pro");

  const std::string failedText =
      relay::us_container::toJson(explainFilter(list({element({{"os", Any()}})}), osTable));
  EXPECT_TRUE(relay::test::matchesSchema(failedText, "filter-explanation"));
  const auto failed = nlohmann::json::parse(failedText);
  EXPECT_EQ(failed["outcome"], "error");
  EXPECT_EQ(failed["passes"], true);
  EXPECT_EQ(failed["elements"][0]["attributes"][0]["verdict"], "error");
  EXPECT_FALSE(failed["error"].get<std::string>().empty());
}

// The explanation writes the common kinds itself; its text must stay the framework's own.
TEST(ExplainFilter, KeepsEachValuesToJsonText) {
  AnyMap unordered(AnyMap::UNORDERED_MAP);
  for (const char* key : {"os", "arch", "edition", "Say \"hi\"", "back\\slash", ""}) {
    unordered.emplace(key, text(key));
  }
  AnyMap insensitive(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  insensitive.emplace("OS", text("linux"));
  insensitive.emplace("count", Any(3));
  const std::vector<Any> values{
      Any(),
      text(""),
      text("linux"),
      text("quote \" and backslash \\ and slash /"),
      text("line\nbreak, tab\t, bell\a, \x1f, \x7f"),
      text("caf\xc3\xa9 \xe2\x82\xac"),
      Any(true),
      Any(false),
      Any(-42),
      Any(42L),
      Any(static_cast<long long>(-9000000000LL)),
      Any(7U),
      Any(static_cast<unsigned long>(8)),
      Any(static_cast<unsigned long long>(18000000000ULL)),
      Any(2.5),
      Any(1.0 / 3.0),
      Any(std::vector<std::string>{"a", "b\"c"}),
      list({}),
      list({text("x"), Any(), list({Any(1), list({})}), element({})}),
      element({{"os", text("linux")},
               {"arch", text("x86_64")},
               {"nested", element({{"deep", list({Any(true)})}})}}),
      Any(unordered),
      Any(insensitive),
      list({element({{"os", text("windows")}}), element({{"os", text("linux")}, {"bits", Any(64)}}),
            text("stray"), Any(unordered)}),
  };
  for (const Any& value : values) {
    const std::string expected = value.ToJSON(false);
    const auto explanation = explainFilter(value, osTable);
    EXPECT_EQ(explanation.json, expected);
    if (value.Type() == typeid(std::vector<Any>)) {
      const auto& elements = cppmicroservices::ref_any_cast<std::vector<Any>>(value);
      ASSERT_EQ(explanation.elements.size(), elements.size()) << expected;
      for (std::size_t index = 0; index < elements.size(); ++index) {
        EXPECT_EQ(explanation.elements[index].json, elements[index].ToJSON(false));
      }
    }
  }
}

TEST(ExplainFilter, TextGivesOneLinePerElementAndAttribute) {
  const Any filters = list({element({{"edition", text("home")}, {"os", text("linux")}}), text("x")});
  EXPECT_EQ(relay::us_container::toText(explainFilter(filters, editionRequired), "  "),
            "  filters: [{\"edition\" : \"home\", \"os\" : \"linux\"},\"x\"]\n"
            "  required (any one): edition\n"
            "  element 0: differs\n"
            "    edition: differs (the table wants \"pro\", the element has \"home\")\n"
            "    os: agrees (\"linux\"), past the first difference\n"
            "  element 1: skipped (not a map: \"x\")\n"
            "  result: does not pass (no element matches)\n");
  EXPECT_EQ(
      relay::us_container::toText(explainFilter(Any(), editionRequired), ""),
      "no filter list\nrequired (any one): edition\nresult: does not pass (no list, and the table requires "
      "edition)\n");
}

} // namespace
