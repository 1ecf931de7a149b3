#pragma once

#include <relay/us_container/export.h>

#include <nlohmann/json.hpp>

#include <string>

namespace relay::us_container::detail {

/// Arrays and objects nested deeper than this below the document are written compactly.
constexpr int maxJsonDepth = 64;

/// The text of `document` as every JSON output writes it, `indent` as nlohmann's dump takes it.
/// A string that is not UTF-8 is written with replacement characters, and beside it, under the
/// member's name with "Bytes" appended, its exact bytes percent-encoded; for an array holding such
/// strings, "Bytes" names an array of the same length with null for the strings that are UTF-8.
/// An object key that is not UTF-8 is written with replacement characters only. An array or
/// object at depth maxJsonDepth is written as {"cutAtDepth": maxJsonDepth, "compactJson": TEXT},
/// TEXT its compact JSON text, so that the indentation of a deep value cannot grow with the square
/// of its depth.
RELAY_US_CONTAINER_EXPORT std::string jsonOutputText(nlohmann::json document, int indent);

} // namespace relay::us_container::detail
