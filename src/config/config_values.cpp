#include "config/config_values.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <vector>

namespace relay::us_container::detail {

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::variant<Any, std::string> valueAt(const nlohmann::json& value, const std::string& where, int depth);

std::variant<AnyMap, std::string> mapOf(const nlohmann::json& object, const std::string& where, int depth,
                                        AnyMap::map_type type) {
  AnyMap map(type);
  std::set<std::string> seen;
  for (const auto& [key, member] : object.items()) {
    const std::string path = where.empty() ? key : where + "." + key;
    if (key.empty()) {
      return std::string("an empty key") + (where.empty() ? "" : " in " + where);
    }
    if (!seen.insert(lowered(key)).second) {
      return "the key " + path + " differs from another only in case";
    }
    auto converted = valueAt(member, path, depth + 1);
    if (auto* reason = std::get_if<std::string>(&converted)) {
      return std::move(*reason);
    }
    map.emplace(key, std::move(std::get<Any>(converted)));
  }
  return map;
}

std::variant<Any, std::string> valueAt(const nlohmann::json& value, const std::string& where, int depth) {
  if (depth > maxConfigurationDepth) {
    return where + " is nested deeper than " + std::to_string(maxConfigurationDepth) + " levels";
  }
  switch (value.type()) {
  case nlohmann::json::value_t::string:
    return Any(value.get<std::string>());
  case nlohmann::json::value_t::boolean:
    return Any(value.get<bool>());
  case nlohmann::json::value_t::number_integer: {
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      return where + " is an integer outside the range of int";
    }
    return Any(static_cast<int>(number));
  }
  case nlohmann::json::value_t::number_unsigned: {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      return where + " is an integer outside the range of int";
    }
    return Any(static_cast<int>(number));
  }
  case nlohmann::json::value_t::number_float:
    return Any(value.get<double>());
  case nlohmann::json::value_t::array: {
    std::vector<Any> items;
    items.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
      auto item = valueAt(value[index], where + "[" + std::to_string(index) + "]", depth + 1);
      if (auto* reason = std::get_if<std::string>(&item)) {
        return std::move(*reason);
      }
      items.push_back(std::move(std::get<Any>(item)));
    }
    return Any(std::move(items));
  }
  case nlohmann::json::value_t::object: {
    auto map = mapOf(value, where, depth, AnyMap::ORDERED_MAP);
    if (auto* reason = std::get_if<std::string>(&map)) {
      return std::move(*reason);
    }
    return Any(std::move(std::get<AnyMap>(map)));
  }
  case nlohmann::json::value_t::null:
    return where + " is null, which no property can be";
  default:
    return where + " is of a kind no property can be";
  }
}

bool deeperThanAllowed(const std::string& text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxConfigurationDepth + 1) {
        return true;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

} // namespace

std::variant<Any, std::string> propertyValue(const nlohmann::json& value, const std::string& where) {
  return valueAt(value, where, 1);
}

PropertiesOrReason propertiesFrom(const nlohmann::json& object) {
  if (!object.is_object()) {
    return std::string("the file holds no JSON object");
  }
  auto map = mapOf(object, {}, 0, AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  if (auto* reason = std::get_if<std::string>(&map)) {
    return std::move(*reason);
  }
  return std::move(std::get<AnyMap>(map));
}

PropertiesOrReason propertiesFromText(const std::string& text) {
  // The parser recurses once per level: a hostile file must not reach it with more than ours.
  if (deeperThanAllowed(text)) {
    return "the JSON is nested deeper than " + std::to_string(maxConfigurationDepth) + " levels";
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return std::string("no JSON: ") + error.what();
  }
  return propertiesFrom(document);
}

} // namespace relay::us_container::detail
