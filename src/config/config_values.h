#pragma once

#include <cppmicroservices/AnyMap.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace relay::us_container::detail {

/// A configuration's properties, or why they cannot be one.
using PropertiesOrReason = std::variant<cppmicroservices::AnyMap, std::string>;

/// The properties a JSON object gives: a string as std::string, true and false as bool, an integer
/// within int's range as int, any other number as double, an array as std::vector<Any>, an object
/// as an AnyMap (ordered, nested ones too). The top level keeps ConfigurationAdmin's own kind of
/// map (keys compared without case). Refused, with the key path named: anything but an object,
/// null, an integer outside int's range, an empty key, keys that differ only in case, nesting
/// deeper than maxConfigurationDepth.
PropertiesOrReason propertiesFrom(const nlohmann::json& object);

/// The same for JSON text; text that is no JSON is refused with the parser's reason.
PropertiesOrReason propertiesFromText(const std::string& text);

/// One value as a property, under the rules of propertiesFrom; `where` names it in the reason.
std::variant<cppmicroservices::Any, std::string> propertyValue(const nlohmann::json& value,
                                                               const std::string& where);

inline constexpr int maxConfigurationDepth = 32;

} // namespace relay::us_container::detail
