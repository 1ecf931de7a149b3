#pragma once

#include <relay/us_container/inspection.h>

#include <nlohmann/json.hpp>

namespace relay::us_container::detail {

/// The enumerators' own names, as the JSON writes them.
const char* name(AttributeVerdict verdict);
const char* name(ElementExplanation::Verdict verdict);
const char* name(FilterExplanation::List list);
const char* name(FilterExplanation::Outcome outcome);

/// The explanation as the JSON object that toJson writes, also inside the snapshot's document.
nlohmann::json explanationJson(const FilterExplanation& explanation);

} // namespace relay::us_container::detail
