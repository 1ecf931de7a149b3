#include <relay/us_container/MicroServicesContainer.h>

#include "support/log_capture.h"

#include <bedrock/log.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using relay::test::LogCapture;
using relay::test::LogRecord;
using relay::us_container::checkFilter;
using relay::us_container::FilterTable;

using bedrock::log::severity::trace;
using bedrock::log::severity::warning;
const std::string component = "tb.component";

constexpr auto caseInsensitive = cppmicroservices::any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS;
constexpr auto ordered = cppmicroservices::any_map::ORDERED_MAP;

// A filter element; manifests and service properties carry case-insensitive maps.
Any element(std::initializer_list<std::pair<const std::string, Any>> entries,
            cppmicroservices::any_map::map_type type = caseInsensitive) {
  AnyMap map(type);
  for (const auto& entry : entries) {
    map.emplace(entry.first, entry.second);
  }
  return Any(std::move(map));
}

Any list(std::vector<Any> elements) {
  return Any(std::move(elements));
}

Any text(const char* value) {
  return Any(std::string(value));
}

LogRecord line(int severity, const std::string& message) {
  return {severity, component + message};
}

// The line that opens the walk over a list, with the list's compact JSON.
LogRecord filtersLine(const Any& filters) {
  return line(trace, ": filters: " + filters.ToJSON(false));
}

const FilterTable osTable{{"os", {"linux", false}}};
const FilterTable osRequired{{"os", {"linux", true}}};
const FilterTable osAndArchRequired{{"os", {"linux", true}}, {"arch", {"x64", true}}};
const FilterTable osOptionalArchRequired{{"os", {"linux", false}}, {"arch", {"x64", true}}};

struct FilterCase {
  std::string label;
  Any filters;
  FilterTable table;
  bool expected;
  std::vector<LogRecord> records;
};

void PrintTo(const FilterCase& filterCase, std::ostream* out) {
  *out << filterCase.label;
}

class CheckFilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(CheckFilterTable, AnswersAndLogsItsReasoning) {
  const FilterCase& filterCase = GetParam();
  const LogCapture capture;
  bool passed = !filterCase.expected;
  EXPECT_NO_THROW(passed = checkFilter(filterCase.filters, filterCase.table, component));
  EXPECT_EQ(passed, filterCase.expected);
  EXPECT_EQ(capture.records(), filterCase.records);
}

std::vector<FilterCase> filterCases() {
  std::vector<FilterCase> cases;
  const auto add = [&cases](std::string label, Any filters, FilterTable table, bool expected,
                            std::vector<LogRecord> records) {
    cases.push_back({std::move(label), std::move(filters), std::move(table), expected, std::move(records)});
  };
  const auto listCase = [&add](std::string label, Any filters, FilterTable table, bool expected,
                               std::vector<LogRecord> after) {
    std::vector<LogRecord> records{filtersLine(filters)};
    records.insert(records.end(), after.begin(), after.end());
    add(std::move(label), std::move(filters), std::move(table), expected, std::move(records));
  };
  const LogRecord matches = line(trace, ": filter does match");
  const LogRecord noMatch = line(trace, ": filter does not match");
  const LogRecord invalid = line(warning, ": invalid filter, skipping it.");
  const LogRecord emptyMatches = line(trace, ": empty filter does match");
  const LogRecord emptyMissing = line(trace, ": empty filter is missing required attribute");
  // Converting a list that holds an empty value to text throws.
  const Any unconvertible(std::vector<Any>{Any()});

  add("EmptyValueEmptyTable", Any(), {}, true, {emptyMatches});
  add("EmptyValueNothingRequired", Any(), osTable, true, {emptyMatches});
  add("EmptyValueTwoRequiredLogsOnce", Any(), osAndArchRequired, false, {emptyMissing});
  // One required entry among optional ones is enough to refuse an absent or malformed list.
  add("EmptyValueOneRequiredBesideOptional", Any(), osOptionalArchRequired, false, {emptyMissing});
  add("StringIsNoListOneRequiredBesideOptional", text("arch=x64"), osOptionalArchRequired, false,
      {line(warning, R"(: unexpected type for filters: "arch=x64")"), emptyMissing});
  add("SingleMapIsNoList", element({{"os", text("linux")}}), osTable, true,
      {line(warning, R"(: unexpected type for filters: {"os" : "linux"})"), emptyMatches});
  add("StringIsNoListRequired", text("os=linux"), osRequired, false,
      {line(warning, R"(: unexpected type for filters: "os=linux")"), emptyMissing});
  add("EmptyListEmptyTable", list({}), {}, false, {line(trace, ": filters: []"), noMatch});
  add("OnlyNonMapElements", list({Any(1), text("x")}), {}, false,
      {line(trace, R"(: filters: [1,"x"])"), invalid, invalid, noMatch});
  listCase("NonMapSkippedThenMapMatches", list({text("x"), element({{"os", text("linux")}})}), osTable, true,
           {invalid, matches});
  listCase("EmptyTableAnyMapMatches", list({element({{"os", text("solaris")}, {"version", Any(3)}})}), {},
           true, {matches});
  listCase("EmptyMapElementNothingRequired", list({element({})}), osTable, true, {matches});
  listCase("ValueMismatchDespiteRequiredKey", list({element({{"os", text("windows")}})}), osRequired, false,
           {noMatch});
  listCase(
      "LaterElementMatches",
      list({element({{"os", text("windows")}, {"arch", text("x64")}}), element({{"os", text("linux")}})}),
      osRequired, true, {matches});
  listCase("NoSharedKeyNothingRequired", list({element({{"gpu", Any(true)}})}), osTable, true, {matches});
  listCase("NoSharedKeyRequired", list({element({{"gpu", Any(true)}})}), osRequired, false, {noMatch});
  listCase("OneOfTwoRequiredSuffices", list({element({{"arch", text("x64")}})}), osAndArchRequired, true,
           {matches});
  listCase("OptionalPresentRequiredMissing", list({element({{"os", text("linux")}})}), osOptionalArchRequired,
           false, {noMatch});
  listCase("ValuesCompareAsText",
           list({element({{"count", Any(3)},
                          {"debug", Any(true)},
                          {"ratio", Any(1.5)},
                          {"tags", Any(std::vector<Any>{Any(1), text("s")})}})}),
           {{"count", {"3", true}},
            {"debug", {"1", false}},
            {"ratio", {"1.5", false}},
            {"tags", {"[1,s]", false}}},
           true, {matches});
  listCase("BoolIsNotTheWordTrue", list({element({{"debug", Any(true)}})}), {{"debug", {"true", false}}},
           false, {noMatch});
  listCase("LeadingSpaceInValueMatters", list({element({{"os", text(" linux")}})}), osTable, false,
           {noMatch});
  listCase("QuotedValueComparesRaw", list({element({{"os", text(R"(q"uote)")}})}),
           {{"os", {R"(q"uote)", true}}}, true, {matches});
  listCase("LetterCaseInValueMatters", list({element({{"os", text("Linux")}})}), osTable, false, {noMatch});
  // Names compare as the element's map compares them: a map that ignores letter case shares "OS"
  // with the table's "os" and has its value judged; an exact map keeps the two names apart.
  listCase("CaseInsensitiveNameHasItsValueJudged", list({element({{"OS", text("windows")}})}), osRequired,
           false, {noMatch});
  listCase("CaseInsensitiveNamesWithTheTablesValuesMatch",
           list({element({{"EDITION", text("pro")}, {"Os", text("linux")}})}),
           {{"edition", {"pro", true}}, {"os", {"linux", false}}}, true, {matches});
  listCase("CaseInsensitiveNameWithAnotherValueFailsDespiteRequired",
           list({element({{"EDITION", text("home")}})}), {{"edition", {"pro", true}}}, false, {noMatch});
  // Two table names that the element's map takes for one attribute both judge its value.
  listCase("TwoTableNamesOfOneAttributeBothJudge", list({element({{"Edition", text("pro")}})}),
           {{"edition", {"pro", false}}, {"EDITION", {"home", false}}}, false, {noMatch});
  listCase("ExactNameOfOtherCaseSharesNothing", list({element({{"EDITION", text("home")}}, ordered)}),
           {{"edition", {"pro", false}}}, true, {matches});
  listCase("ElementWithExactKeysLacksRequired", list({element({{"OS", text("linux")}}, ordered)}), osRequired,
           false, {noMatch});
  add("UnconvertibleValuePasses", list({element({{"tags", unconvertible}})}), osRequired, true,
      {line(trace, R"(: filters: [{"tags" : [null]}])"),
       line(warning, ": error checking relayFilters from bundle")});
  // Ordered maps visit "os" before "zz": a mismatch ends the element before "zz" is converted.
  listCase("MismatchEndsElementBeforeLaterValues",
           list({element({{"os", text("windows")}, {"zz", unconvertible}}, ordered),
                 element({{"os", text("linux")}})}),
           osTable, true, {matches});
  // Without the error this element would fail, as it lacks the required arch; "zz" is no key of
  // the table, yet its value is converted first, and the error lets the list pass.
  listCase("UnconvertibleValueOfUnknownKeyPassesAsAnError",
           list({element({{"os", text("linux")}, {"zz", unconvertible}}, ordered)}), osOptionalArchRequired,
           true, {line(warning, ": error checking relayFilters from bundle")});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckFilterTable, ::testing::ValuesIn(filterCases()),
                         [](const ::testing::TestParamInfo<FilterCase>& caseInfo) {
                           return caseInfo.param.label;
                         });

TEST(CheckFilter, LeavesItsArgumentsAsTheyWere) {
  const Any filters = list({element({{"os", text("linux")}})});
  const std::string before = filters.ToJSON(false);
  FilterTable table = osRequired;
  EXPECT_TRUE(checkFilter(filters, table, component));
  EXPECT_EQ(filters.ToJSON(false), before);
  EXPECT_EQ(table, osRequired);
}

TEST(CheckFilter, MaskedSeveritiesWriteNothingAndDecideAlike) {
  const LogCapture capture;
  bedrock::log::set_channel_mask("relay::us_container", 0);
  EXPECT_FALSE(checkFilter(list({text("x"), element({{"os", text("mac")}})}), osTable, component));
  EXPECT_TRUE(checkFilter(list({element({{"tags", Any(std::vector<Any>{Any()})}})}), osRequired, component));
  EXPECT_TRUE(capture.records().empty());
}

// A sink that fails on every record of the library's channel.
class ThrowingBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  void consume(const boost::log::record_view&) { throw std::runtime_error("sink failed"); }
};

TEST(CheckFilter, FailingLogPassesAndThrowsNothing) {
  const LogCapture capture;
  const auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<ThrowingBackend>>();
  boost::log::core::get()->add_sink(sink);
  bool passed = false;
  // An empty list would not match; the failed "filters" line turns the call into an error.
  EXPECT_NO_THROW(passed = checkFilter(list({}), {}, component));
  boost::log::core::get()->remove_sink(sink);
  EXPECT_TRUE(passed);
}

} // namespace
