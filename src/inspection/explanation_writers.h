#pragma once

#include <relay/us_container/inspection.h>

#include <nlohmann/json.hpp>

namespace relay::us_container::detail {

/// The explanation as the JSON object that toJson writes, also inside the snapshot's document.
nlohmann::json explanationJson(const FilterExplanation& explanation);

} // namespace relay::us_container::detail
