/*
 * Pins down how cppmicroservices::Any prints, casts, copies and compares. The AnyFormat tests
 * mostly run tables whose rows hold a value beside its expected plain text and JSON, and give each
 * row a trace so that a failure names it. The AnyCast tests cover the two access styles, pointers
 * that come back null and value or reference casts that throw, with the exact exception messages.
 * The AnyValue tests then check copies, swaps and equality, including how an empty value behaves
 * on the left and, for the in-tree framework, on the right. No state passes between tests.
 */
#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;

// One row: a value and its two renderings. The renderings differ where JSON needs its own
// spelling, so Any(true) is "1" as text but "true" as JSON.
struct FormatCase {
  const char* name;
  // Must not be empty, since the test that walks these rows asserts so and ToString throws on an
  // empty value.
  Any value;
  std::string text;
  std::string json;
};

// Rows with several keys use ORDERED_MAP or std::map, because the expected text depends on key
// order. The float row expects 0.10000000149, more digits than a stream's default six, which would
// show 0.1. The nested row shows that JSON spelling reaches inner elements: [1,{}] as text becomes
// [true,{}].
std::vector<FormatCase> formatCases() {
  return {
      {"true", Any(true), "1", "true"},
      {"false", Any(false), "0", "false"},
      {"int", Any(3), "3", "3"},
      {"unsigned", Any(3u), "3", "3"},
      {"negative long", Any(-2L), "-2", "-2"},
      {"double with fraction", Any(1.5), "1.5", "1.5"},
      {"whole double", Any(2.0), "2", "2"},
      {"float", Any(0.1f), "0.10000000149", "0.10000000149"},
      {"string with space", Any(std::string("a b")), "a b", "\"a b\""},
      {"string with quote", Any(std::string("q\"uote")), "q\"uote", "\"q\\\"uote\""},
      {"string vector", Any(std::vector<std::string>{"x::A", "y::B"}), "[x::A,y::B]", "[\"x::A\",\"y::B\"]"},
      {"any vector", Any(std::vector<Any>{Any(1), Any(std::string("s"))}), "[1,s]", "[1,\"s\"]"},
      {"empty any vector", Any(std::vector<Any>{}), "[]", "[]"},
      {"string list", Any(std::list<std::string>{"p", "q"}), "[p,q]", "[\"p\",\"q\"]"},
      {"ordered AnyMap", Any(AnyMap(AnyMap::ORDERED_MAP, {{"a", Any(std::string("x"))}, {"b", Any(1)}})),
       "{a : x, b : 1}", "{\"a\" : \"x\", \"b\" : 1}"},
      {"std::map of Any", Any(std::map<std::string, Any>{{"a", Any(std::string("x"))}, {"b", Any(1)}}),
       "{a : x, b : 1}", "{\"a\" : \"x\", \"b\" : 1}"},
      {"nested",
       Any(AnyMap(AnyMap::ORDERED_MAP,
                  {{"v", Any(std::vector<Any>{Any(true), Any(AnyMap(AnyMap::ORDERED_MAP))})}})),
       "{v : [1,{}]}", "{\"v\" : [true,{}]}"},
  };
}

TEST(AnyFormat, TextAndJsonOfEachKindOfValue) {
  for (const auto& row : formatCases()) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.value.Empty());
    EXPECT_EQ(row.value.ToString(), row.text);
    EXPECT_EQ(row.value.ToStringNoExcept(), row.text);
    EXPECT_EQ(row.value.ToJSON(), row.json);
    // The same expectation as the call without an argument, which fixes compact output as the
    // default.
    EXPECT_EQ(row.value.ToJSON(false), row.json);
  }
}

// Type() answers typeid(void) here, and the same "void" turns up in the cast messages for an empty
// source.
TEST(AnyFormat, EmptyValue) {
  const Any empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.Type(), typeid(void));
  try {
    (void)empty.ToString();
    FAIL() << "ToString of an empty Any did not throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "empty any");
  }
  // Starts with other text so that the "" below can only come from the assignment.
  std::string text = "unchanged";
  EXPECT_NO_THROW(text = empty.ToStringNoExcept());
  EXPECT_EQ(text, "");
  EXPECT_EQ(empty.ToJSON(), "null");
  EXPECT_EQ(empty.ToJSON(true), "null");
}

// An empty element is harmless to JSON, where it becomes null, but makes both text forms throw.
// ToStringNoExcept therefore can throw despite its name: it gives "" for an outer empty value and
// does not shield the elements inside.
TEST(AnyFormat, EmptyElementInsideAContainer) {
  const Any vector = std::vector<Any>{Any(1), Any()};
  EXPECT_EQ(vector.ToJSON(), "[1,null]");
  EXPECT_THROW((void)vector.ToString(), std::logic_error);
  EXPECT_THROW((void)vector.ToStringNoExcept(), std::logic_error) << "only an empty value itself gives \"\"";
  EXPECT_THROW((void)Any(AnyMap{{"k", Any()}}).ToStringNoExcept(), std::logic_error);
}

TEST(AnyFormat, StdMapValuesAndMappingKeysAreStreamedAsTheyAre) {
  struct Row {
    const char* name;
    Any value;
    std::string text;
    std::string json;
  };
  // The 0.1f row expects 0.1, unlike the 0.10000000149 that the same float gives when an Any holds
  // it directly.
  const Row rows[] = {
      {"string values", Any(std::map<std::string, std::string>{{"k", "v"}}), "{k : v}", "{\"k\" : v}"},
      {"bool values", Any(std::map<std::string, bool>{{"k", true}}), "{k : 1}", "{\"k\" : 1}"},
      {"float values", Any(std::map<std::string, float>{{"k", 0.1f}}), "{k : 0.1}", "{\"k\" : 0.1}"},
      {"int keys", Any(std::map<int, std::string>{{1, "x"}}), "{1 : x}", "{\"1\" : x}"},
      {"Any values", Any(std::map<std::string, Any>{{"k", Any(std::string("x"))}, {"t", Any(true)}}),
       "{k : x, t : 1}", "{\"k\" : \"x\", \"t\" : true}"},
      {"quote in an AnyMap key", Any(AnyMap{{"k\"q", Any(1)}}), "{k\"q : 1}", "{\"k\"q\" : 1}"},
      {"newline in a std::map key", Any(std::map<std::string, int>{{"k\n", 1}}), "{k\n : 1}",
       "{\"k\n\" : 1}"},
      {"escaped in a string value", Any(std::string("a\nb\"c\\\x01")), "a\nb\"c\\\x01",
       "\"a\\nb\\\"c\\\\\\u0001\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value.ToString(), row.text);
    EXPECT_EQ(row.value.ToJSON(), row.json);
  }
}

// Mapping members are separated by a comma, a space and a newline, but vector elements by a comma
// and a newline, so the trailing spaces in the expected text matter.
TEST(AnyFormat, PrettyJsonIndentsFourSpacesPerLevel) {
  const Any value =
      AnyMap(AnyMap::ORDERED_MAP, {{"a", Any(std::string("x"))},
                                   {"b", Any(std::vector<Any>{Any(1), Any(2)})},
                                   {"c", Any(AnyMap(AnyMap::ORDERED_MAP, {{"d", Any(false)}}))}});
  EXPECT_EQ(value.ToJSON(true), "{\n"
                                "    \"a\" : \"x\", \n"
                                "    \"b\" : [\n"
                                "        1,\n"
                                "        2\n"
                                "    ], \n"
                                "    \"c\" : {\n"
                                "        \"d\" : false\n"
                                "    }\n"
                                "}");
  // An empty vector stays on one line when pretty-printed, as does a scalar.
  EXPECT_EQ(Any(std::vector<Any>{}).ToJSON(true), "[]");
  EXPECT_EQ(Any(7).ToJSON(true), "7");
}

TEST(AnyCast, ValuePointerAndReferenceAccess) {
  Any value = std::string("held");
  EXPECT_EQ(value.Type(), typeid(std::string));
  EXPECT_EQ(cppmicroservices::any_cast<std::string>(value), "held");

  // The pointer form gives access to the held object itself, so writing through it changes what a
  // later ref_any_cast sees.
  auto* pointer = cppmicroservices::any_cast<std::string>(&value);
  ASSERT_NE(pointer, nullptr);
  *pointer = "changed";
  EXPECT_EQ(cppmicroservices::ref_any_cast<std::string>(value), "changed");

  const Any& constValue = value;
  const std::string* constPointer = cppmicroservices::any_cast<std::string>(&constValue);
  // The const forms must yield the same address, which proves that neither makes a copy.
  EXPECT_EQ(constPointer, pointer);
  EXPECT_EQ(&cppmicroservices::ref_any_cast<std::string>(constValue), pointer);

  // The pointer form reports failure as null instead of throwing, for a wrong type, a null Any
  // pointer and an empty Any alike.
  EXPECT_EQ(cppmicroservices::any_cast<int>(&value), nullptr);
  EXPECT_EQ(cppmicroservices::any_cast<int>(static_cast<Any*>(nullptr)), nullptr);
  Any empty;
  EXPECT_EQ(cppmicroservices::any_cast<std::string>(&empty), nullptr);
}

TEST(AnyCast, TheExceptionNamesTheFunctionAndBothTypes) {
  const std::string prefix = "cppmicroservices::BadAnyCastException: ";
  // The explicit std::string return type matters: e.what() points into the exception, so its text
  // has to be copied before the handler ends. Exceptions of other types pass through and fail the
  // test.
  const auto message = [](auto cast) -> std::string {
    try {
      cast();
    } catch (const cppmicroservices::BadAnyCastException& e) {
      return e.what();
    }
    return "no exception";
  };
  const Any three = 3;
  EXPECT_EQ(message([&] { (void)cppmicroservices::any_cast<long>(three); }),
            prefix + "any_cast: Failed to convert from cppmicroservices::Any type int to target type long");
  EXPECT_EQ(message([&] { (void)cppmicroservices::ref_any_cast<double>(three); }),
            prefix +
                "ref_any_cast: Failed to convert from cppmicroservices::Any type int to target type double");
  // An empty source takes the same path as a wrong type, with void named as the source type.
  EXPECT_EQ(message([] { (void)cppmicroservices::any_cast<int>(Any()); }),
            prefix + "any_cast: Failed to convert from cppmicroservices::Any type void to target type int");
  EXPECT_STREQ(cppmicroservices::BadAnyCastException().what(),
               "cppmicroservices::BadAnyCastException: failed conversion using cppmicroservices::any_cast");
  EXPECT_STREQ(cppmicroservices::BadAnyCastException("own").what(), "own");
}

TEST(AnyCast, MismatchThrowsBadAnyCast) {
  const Any value = 3;
  EXPECT_THROW((void)cppmicroservices::any_cast<long>(value), cppmicroservices::BadAnyCastException);
  EXPECT_THROW((void)cppmicroservices::ref_any_cast<std::string>(value),
               cppmicroservices::BadAnyCastException);
  // Catching by the base type shows that callers who know only std::bad_cast still handle this
  // failure.
  EXPECT_THROW((void)cppmicroservices::any_cast<int>(Any()), std::bad_cast);
  try {
    (void)cppmicroservices::any_cast<double>(value);
    FAIL() << "no exception";
  } catch (const std::bad_cast& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
}

TEST(AnyValue, CopiesAreIndependentAndSwapExchangesValues) {
  Any original = std::vector<std::string>{"a"};
  Any copy = original;
  // Changes the copy in place, so an Any sharing its vector with the original would print [a,b]
  // for both.
  cppmicroservices::ref_any_cast<std::vector<std::string>>(copy).push_back("b");
  EXPECT_EQ(original.ToString(), "[a]");
  EXPECT_EQ(copy.ToString(), "[a,b]");

  Any moved = std::move(copy);
  EXPECT_EQ(moved.ToString(), "[a,b]");

  Any other = 5;
  // The two sides hold different types, a vector and an int, so the swap has to exchange types
  // along with values.
  other.Swap(moved);
  EXPECT_EQ(other.ToString(), "[a,b]");
  EXPECT_EQ(moved.ToString(), "5");

  // Assignment replaces the held type too: the vector gives way to a double, and then a copy of
  // the still unchanged [a] replaces that.
  other = 2.5;
  EXPECT_EQ(other.Type(), typeid(double));
  other = original;
  EXPECT_EQ(other.ToString(), "[a]");
}

// No numeric conversion takes place: 3 and 3L differ, as do 1 and true, although the built-in
// operators would call both pairs equal.
TEST(AnyValue, EqualityNeedsTheSameTypeAndValue) {
  EXPECT_TRUE(Any(3) == 3);
  EXPECT_FALSE(Any(3) == 3L);
  EXPECT_TRUE(Any(3) != 4);
  EXPECT_TRUE(Any(std::string("s")) == Any(std::string("s")));
  EXPECT_FALSE(Any(std::string("s")) == Any(std::string("t")));
  EXPECT_FALSE(Any(1) == Any(true));
  EXPECT_FALSE(Any() == Any(3)) << "an empty left side is unequal";
  EXPECT_FALSE(Any() == 3);
  EXPECT_TRUE(Any(std::vector<Any>{Any(1)}) == Any(std::vector<Any>{Any(1)}));
  // The left element is the empty one, so it falls under the rule for an empty left side and gives
  // false without throwing.
  EXPECT_FALSE(Any(std::vector<Any>{Any()}) == Any(std::vector<Any>{Any(1)}))
      << "elements compare left to right";
}

#if defined(RELAY_VALUES_IN_TREE_FRAMEWORK)
// The installed framework crashes on an empty right-hand side; the in-tree one refuses.
TEST(AnyValue, AnEmptyRightHandSideIsRefused) {
  const Any empty;
  // Two empty values are refused as well, so the right side is judged first. For a vector the
  // empty element sits on the right, while for AnyMap an empty value on either side is enough.
  const std::function<bool()> comparisons[] = {
      [&] { return empty == Any(); },
      [&] { return Any(3) == empty; },
      [&] { return Any(3) != empty; },
      [] { return Any(std::vector<Any>{Any(1)}) == Any(std::vector<Any>{Any()}); },
      [] {
        return AnyMap{{"k", Any()}} == AnyMap{{"k", Any(1)}};
      },
      [] {
        return AnyMap{{"k", Any(1)}} == AnyMap{{"k", Any()}};
      },
  };
  for (const auto& compare : comparisons) {
    try {
      (void)compare();
      // ADD_FAILURE lets the loop go on to the remaining comparisons, where FAIL would return from
      // the test.
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "cannot compare a value with an empty Any");
    }
  }
}
#endif

} // namespace
