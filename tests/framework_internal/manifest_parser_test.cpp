/*
 * Feeds JSON texts to parseManifest and checks the AnyMap that comes back, or the
 * std::runtime_error for text it refuses. One sample manifest serves the tests on value types, on
 * entries that are dropped and on key case, so its contents and their expectations have to change
 * together. Refusals fall into two groups, told apart by the message: text that is not JSON, and
 * valid JSON whose top level is not an object.
 */
#include "manifest/manifest_parser.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::any_cast;
using cppmicroservices::AnyMap;
using cppmicroservices::detail::parseManifest;

// The largest and smallest numbers are the limits of a 32-bit int, and tooLarge and tooSmall lie
// one step beyond them.
const char* const kManifest = R"({
  "bundle.symbolic_name": "fv_sample",
  "bundle.activator": true,
  "off": false,
  "count": 42,
  "negative": -7,
  "largest": 2147483647,
  "smallest": -2147483648,
  "ratio": 1.5,
  "whole": 2.0,
  "exponent": 1e3,
  "tooLarge": 2147483648,
  "tooSmall": -2147483649,
  "nothing": null,
  "escaped": "q\"uote \u00e9",
  "list": [1, "a", true, null, 5000000000, {"Key": 1}, []],
  "Outer": {"Inner": {"Deep": "v"}}
})";

TEST(ManifestParser, JsonTypesBecomeAnyValues) {
  const AnyMap headers = parseManifest(kManifest);
  struct Row {
    const char* key;
    // Checked besides the JSON text, because the text alone can hide the type: 2.0 is kept as a
    // double yet prints as "2".
    const std::type_info& type;
    const char* json;
  };
  const Row rows[] = {
      {"bundle.symbolic_name", typeid(std::string), "\"fv_sample\""},
      {"bundle.activator", typeid(bool), "true"},
      {"off", typeid(bool), "false"},
      {"count", typeid(int), "42"},
      {"negative", typeid(int), "-7"},
      {"largest", typeid(int), "2147483647"},
      {"smallest", typeid(int), "-2147483648"},
      {"ratio", typeid(double), "1.5"},
      {"whole", typeid(double), "2"},
      {"exponent", typeid(double), "1000"},
      {"escaped", typeid(std::string), "\"q\\\"uote \xc3\xa9\""},
      {"list", typeid(std::vector<Any>), "[1,\"a\",true,{\"Key\" : 1},[]]"},
      {"outer", typeid(AnyMap), "{\"Inner\" : {\"Deep\" : \"v\"}}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // Fatal on purpose: without the key, the at calls below would throw instead of reporting the
    // row.
    ASSERT_EQ(headers.count(row.key), 1u);
    EXPECT_EQ(headers.at(row.key).Type(), row.type);
    EXPECT_EQ(headers.at(row.key).ToJSON(), row.json);
  }
}

TEST(ManifestParser, NullsAndIntegersTooLargeForIntAreLeftOut) {
  const AnyMap headers = parseManifest(kManifest);
  EXPECT_EQ(headers.count("nothing"), 0u);
  EXPECT_EQ(headers.count("tooLarge"), 0u);
  EXPECT_EQ(headers.count("tooSmall"), 0u);
  // The sample has 16 top-level keys, and the three checked above are missing, which leaves 13.
  // The list likewise shrinks from seven elements to five, losing its null and 5000000000.
  EXPECT_EQ(headers.size(), 13u);
  EXPECT_EQ(any_cast<std::vector<Any>>(headers.at("list")).size(), 5u);
}

TEST(ManifestParser, ObjectsAtEveryLevelIgnoreKeyCase) {
  const AnyMap headers = parseManifest(kManifest);
  EXPECT_EQ(headers.GetType(), AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  EXPECT_EQ(headers.at("BUNDLE.SYMBOLIC_NAME").ToString(), "fv_sample");
  const auto& outer = cppmicroservices::ref_any_cast<AnyMap>(headers.at("OUTER"));
  EXPECT_EQ(outer.GetType(), AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  EXPECT_EQ(headers.AtCompoundKey("outer.INNER.deep").ToString(), "v");
  // Dropped elements leave no gap, so the object written at index 4 of the JSON list is found at
  // index 3.
  EXPECT_EQ(headers.AtCompoundKey("list.3.key").ToString(), "1");
  const auto& inList = cppmicroservices::ref_any_cast<AnyMap>(headers.AtCompoundKey("list.3"));
  EXPECT_EQ(inList.GetType(), AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
}

TEST(ManifestParser, EmptyObjectIsAnEmptyManifest) {
  const AnyMap headers = parseManifest(" { } ");
  EXPECT_TRUE(headers.empty());
  EXPECT_EQ(headers.GetType(), AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
}

// Other exception types are not caught here and fail the calling test, so the kind of exception is
// checked along with the message.
void expectRejected(const std::string& json, const std::string& fault) {
  SCOPED_TRACE(json.substr(0, 40));
  try {
    (void)parseManifest(json);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
  }
}

TEST(ManifestParser, MalformedJsonIsRejected) {
  for (const char* json : {"", "{", "{\"a\":}", "{\"a\":1,}", "{\"a\":1} x", "not json", "{'a':1}",
                           "{\"a\":1}{}", "{\"a\": [1, 2}"}) {
    expectRejected(json, "not valid JSON");
  }
}

TEST(ManifestParser, TopLevelMustBeAnObject) {
  // The number beyond int range is refused for not being an object, like the small one, and not
  // for its size.
  for (const char* json : {"[]", "[{\"a\":1}]", "5", "5000000000", "\"s\"", "null", "true"}) {
    expectRejected(json, "top level is not a JSON object");
  }
}

} // namespace
