#pragma once

#include <relay/us_container/inspection.h>

#include <nlohmann/json.hpp>

#include <string>

namespace relay::us_container::detail {

/// The document's text. Text that is not UTF-8 (a manifest or a property may hold any bytes)
/// is written with replacement characters rather than failing the whole document.
inline std::string jsonText(const nlohmann::json& document, int indent) {
  return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// The explanation as the JSON object that toJson writes.
nlohmann::json explanationJson(const FilterExplanation& explanation);

} // namespace relay::us_container::detail
