#pragma once

#include <relay/us_container/inspection.h>

#include "text/json_output.h"

#include <nlohmann/json.hpp>

#include <string>

namespace relay::us_container::detail {

/// The document's text, as jsonOutputText writes it: text that is not UTF-8 (a manifest, a
/// property or a location may hold any bytes) does not fail the whole document, and a deep
/// manifest does not blow it up.
inline std::string jsonText(const nlohmann::json& document, int indent) {
  return jsonOutputText(document, indent);
}

/// The explanation as the JSON object that toJson writes.
nlohmann::json explanationJson(const FilterExplanation& explanation);

} // namespace relay::us_container::detail
