/*
 * Converts parsed JSON into framework values and filter tables, so that one text input can reach
 * many C++ types. toAny picks a type from the JSON kind and hands objects of the form {"$": kind,
 * "v": value} to tagged, which builds the requested type. Both recurse through arrays and maps
 * with a depth budget that shrinks at each toAny call, and textOf is the fallback when the budget
 * runs out or a kind is unknown.
 */
#include "any_from_json.h"

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <set>
#include <vector>

namespace relay::fuzz {

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using nlohmann::json;

// A string comes back raw, without quotes, and other values as compact JSON. The replace handler
// matters because dump would otherwise throw on a string that is not valid UTF-8.
std::string textOf(const json& value) {
  return value.is_string() ? value.get<std::string>()
                           : value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Inserting at end() works for vectors, lists and sets alike, so one template serves all three; in
// a set it is only a hint, and duplicates collapse. A value that is no array gives a container of
// one string.
template <class Container> Container stringsOf(const json& value) {
  Container strings;
  if (value.is_array()) {
    for (const auto& element : value) {
      strings.insert(strings.end(), textOf(element));
    }
  } else {
    strings.insert(strings.end(), textOf(value));
  }
  return strings;
}

template <class Number> Number numberOf(const json& value) {
  if (value.is_number_integer()) {
    return static_cast<Number>(value.get<std::int64_t>());
  }
  if (value.is_number_unsigned()) {
    return static_cast<Number>(value.get<std::uint64_t>());
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Out of range, the conversion would be undefined: clamp to what the type holds. The limits
    // may round outwards on their way to double, so they count as out of range themselves.
    if (!(number > static_cast<double>(std::numeric_limits<Number>::lowest()))) {
      // The negated comparison also catches NaN, which compares false with everything and so ends
      // up here.
      return std::numeric_limits<Number>::lowest();
    }
    if (!(number < static_cast<double>(std::numeric_limits<Number>::max()))) {
      return std::numeric_limits<Number>::max();
    }
    return static_cast<Number>(number);
  }
  return value.is_boolean() && value.get<bool>() ? Number(1) : Number(0);
}

// `depth` is the budget already reduced by toAny, and is passed to the members unchanged. A value
// that is no object gives an empty map of the requested type.
AnyMap mapOf(const json& value, AnyMap::map_type type, std::size_t depth) {
  AnyMap map(type);
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      map.emplace(key, toAny(member, depth));
    }
  }
  return map;
}

Any tagged(const std::string& kind, const json& value, std::size_t depth) {
  if (kind == "long") {
    return Any(numberOf<long>(value));
  }
  if (kind == "unsigned") {
    return Any(numberOf<unsigned>(value));
  }
  if (kind == "ulong") {
    return Any(numberOf<unsigned long>(value));
  }
  if (kind == "float") {
    return Any(numberOf<float>(value));
  }
  if (kind == "ldouble") {
    return Any(numberOf<long double>(value));
  }
  if (kind == "char") {
    // Goes through the text, so the number 65 gives '6', its first digit, and not the character
    // with code 65.
    const std::string text = textOf(value);
    return Any(text.empty() ? '\0' : text.front());
  }
  if (kind == "schar") {
    return Any(numberOf<signed char>(value));
  }
  if (kind == "strings") {
    return Any(stringsOf<std::vector<std::string>>(value));
  }
  if (kind == "list") {
    return Any(stringsOf<std::list<std::string>>(value));
  }
  if (kind == "set") {
    return Any(stringsOf<std::set<std::string>>(value));
  }
  if (kind == "map") {
    std::map<std::string, Any> map;
    if (value.is_object()) {
      for (const auto& [key, member] : value.items()) {
        map.emplace(key, toAny(member, depth));
      }
    }
    return Any(std::move(map));
  }
  if (kind == "ordered") {
    return Any(mapOf(value, AnyMap::ORDERED_MAP, depth));
  }
  if (kind == "unordered") {
    return Any(mapOf(value, AnyMap::UNORDERED_MAP, depth));
  }
  // An unknown kind keeps only the text of its value; the kind itself is dropped.
  return Any(textOf(value));
}

} // namespace

Any toAny(const json& value, std::size_t maxDepth) {
  // Bounds the recursion, and applies to scalars too: with maxDepth 1, [1, [2]] becomes a vector
  // of the strings "1" and "[2]".
  if (maxDepth == 0) {
    return Any(textOf(value));
  }
  const std::size_t depth = maxDepth - 1;
  switch (value.type()) {
  case json::value_t::null:
  case json::value_t::discarded:
    return Any();
  case json::value_t::boolean:
    return Any(value.get<bool>());
  case json::value_t::number_integer:
  case json::value_t::number_unsigned: {
    if (value.is_number_integer() && value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
        value.get<std::int64_t>() <= std::numeric_limits<int>::max()) {
      return Any(static_cast<int>(value.get<std::int64_t>()));
    }
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      return Any(static_cast<int>(value.get<std::uint64_t>()));
    }
    return value.is_number_unsigned() ? Any(value.get<std::uint64_t>()) : Any(value.get<std::int64_t>());
  }
  case json::value_t::number_float:
    return Any(value.get<double>());
  case json::value_t::string:
    return Any(value.get<std::string>());
  case json::value_t::binary:
    return Any(textOf(value));
  case json::value_t::array: {
    std::vector<Any> elements;
    elements.reserve(value.size());
    for (const auto& element : value) {
      elements.push_back(toAny(element, depth));
    }
    return Any(std::move(elements));
  }
  case json::value_t::object:
    // Exactly these two members make a tag, so {"$": "long", "v": 7} is a long, but one more
    // member makes it an ordinary map. The tag and its value share one level of depth.
    if (value.size() == 2 && value.contains("$") && value.contains("v") && value["$"].is_string()) {
      return tagged(value["$"].get<std::string>(), value["v"], depth);
    }
    return Any(mapOf(value, AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, depth));
  }
  return Any();
}

relay::us_container::FilterTable toFilterTable(const json& value) {
  relay::us_container::FilterTable table;
  if (!value.is_object()) {
    return table;
  }
  for (const auto& [key, member] : value.items()) {
    // ["linux", true] is required, while ["linux"] and ["linux", 1] are not. An empty array has no
    // first element to read, so it falls to the other branch and expects the text "[]".
    if (member.is_array() && !member.empty()) {
      const bool required = member.size() > 1 && member[1].is_boolean() && member[1].get<bool>();
      table[key] = {textOf(member[0]), required};
    } else {
      table[key] = {textOf(member), false};
    }
  }
  return table;
}

// The last argument turns parse exceptions off, so callers must test is_discarded() before using
// the result.
json parseOrDiscard(const std::string& data) {
  return json::parse(data, nullptr, false);
}

} // namespace relay::fuzz
