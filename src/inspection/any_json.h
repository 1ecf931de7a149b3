#pragma once

#include <cppmicroservices/Any.h>

#include <nlohmann/json.hpp>

#include <string>

namespace relay::us_container::detail {

/// A framework value as JSON of its own kind: booleans, numbers, strings, lists and maps as such;
/// a value of a kind that JSON does not hold as its Any::ToString text; an empty value as null.
/// A list or map nested maxJsonDepth levels below `value` is written as {"cutAtDepth": maxJsonDepth,
/// "compactJson": TEXT}, TEXT its compact JSON text, made without recursion.
nlohmann::json toJsonValue(const cppmicroservices::Any& value);

/// The part of toJsonValue's answer found `depth` levels below its root, for `value` found there.
nlohmann::json toJsonValue(const cppmicroservices::Any& value, int depth);

/// JSON text parsed back into a value; the text itself as a string when it is not JSON.
nlohmann::json parsedOrText(const std::string& text);

} // namespace relay::us_container::detail
