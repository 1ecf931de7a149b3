/*
 * Feeds checkFilter() hostile input in two ways: a table of single elements with odd bytes or
 * great length, each with its expected verdict, and lists and maps nested about 250 levels deep.
 * The table cases need exact verdicts, while the nested ones must come back as false without a
 * crash or an exception.
 */
#include "bad_input_fixture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relay::test {
namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using relay::us_container::checkFilter;
using relay::us_container::FilterTable;

// One call of checkFilter(): the only element of the filter list, the table it is judged against
// and the expected result.
struct TableCase {
  const char* label;
  AnyMap element;
  FilterTable table;
  bool passes;
};

AnyMap map(std::initializer_list<AnyMap::value_type> entries) {
  // Keys of this map kind compare without regard to case, so entries whose names differ only in
  // case would fall together.
  return AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, entries);
}

// Hostile attribute names and values on either side are compared as exact bytes, nothing more.
TEST_F(BadInputTest, HostileTablesAndElementsCompareAsExactBytes) {
  // The explicit length of 4 keeps the NUL and the "x" after it; built from the literal alone, the
  // string would be just "os".
  const std::string nul("os\0x", 4);
  const std::string invalid("\xff\xfe");
  const std::string megabyte(1 << 20, 'v');
  const std::vector<TableCase> cases{
      {"an empty attribute name", map({{"", Any(std::string())}}), {{"", {"", true}}}, true},
      {"a NUL byte in a name", map({{nul, Any(std::string("linux"))}}), {{"os", {"linux", true}}}, false},
      {"the same NUL name", map({{nul, Any(std::string("linux"))}}), {{nul, {"linux", true}}}, true},
      {"a NUL byte cuts nothing",
       map({{"os", Any(std::string("linux\0x", 7))}}),
       {{"os", {"linux", false}}},
       false},
      {"invalid UTF-8 on both sides", map({{"os", Any(invalid)}}), {{"os", {invalid, true}}}, true},
      {"a megabyte long value", map({{"os", Any(megabyte)}}), {{"os", {megabyte, true}}}, true},
      {"a megabyte long value, one byte off",
       map({{"os", Any(megabyte)}}),
       {{"os", {megabyte + "w", true}}},
       false},
  };
  for (const auto& hostile : cases) {
    SCOPED_TRACE(hostile.label);
    const Any filters(std::vector<Any>{Any(hostile.element)});
    // The name argument holds a NUL and a byte that is not valid UTF-8, so each case also tries a
    // hostile name.
    EXPECT_EQ(checkFilter(filters, hostile.table, std::string("name\0with a NUL\xff", 17)), hostile.passes);
  }
}

// Filter lists nested as deep as a manifest may carry them are judged without failing: a
// list is never searched for lists inside its elements.
TEST_F(BadInputTest, DeeplyNestedFilterListsAreJudgedWithoutFailing) {
  Any nested(std::vector<Any>{Any(map({{"os", Any(std::string("linux"))}}))});
  // Each turn wraps the list in another, giving 251 lists around the one map.
  for (int level = 0; level < 250; ++level) {
    nested = Any(std::vector<Any>{nested});
  }
  // The outermost list's only element is a list, not a map, so the "linux" map 250 lists further
  // down does not count.
  EXPECT_FALSE(checkFilter(nested, {{"os", {"linux", false}}}, "deep"));
  EXPECT_EQ(log.matching("deep: invalid filter, skipping it.").size(), 1U);

  AnyMap inner = map({{"os", Any(std::string("linux"))}});
  // Here the nesting is in the attribute's value: "os" holds a map instead of a string at every
  // level but the innermost.
  for (int level = 0; level < 250; ++level) {
    inner = map({{"os", Any(inner)}});
  }
  EXPECT_FALSE(checkFilter(Any(std::vector<Any>{Any(inner)}), {{"os", {"linux", false}}}, "deep map"));
}

} // namespace
} // namespace relay::test
