#include <relay/us_container/inspection.h>

#include "inspection/any_json.h"
#include "inspection/explanation_writers.h"
#include "text/json_output.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

namespace relay::us_container {

namespace detail {

// The names in the JSON are the enumerators' own, as in the C++ interface and the README.
const char* name(AttributeVerdict verdict) {
  switch (verdict) {
  case AttributeVerdict::agrees:
    return "agrees";
  case AttributeVerdict::differs:
    return "differs";
  case AttributeVerdict::notInTable:
    return "notInTable";
  case AttributeVerdict::error:
    return "error";
  }
  return "";
}

const char* name(ElementExplanation::Verdict verdict) {
  switch (verdict) {
  case ElementExplanation::Verdict::matches:
    return "matches";
  case ElementExplanation::Verdict::differs:
    return "differs";
  case ElementExplanation::Verdict::requiredMissing:
    return "requiredMissing";
  case ElementExplanation::Verdict::skipped:
    return "skipped";
  case ElementExplanation::Verdict::error:
    return "error";
  }
  return "";
}

const char* name(FilterExplanation::List list) {
  switch (list) {
  case FilterExplanation::List::list:
    return "list";
  case FilterExplanation::List::absent:
    return "absent";
  case FilterExplanation::List::wrongKind:
    return "wrongKind";
  }
  return "";
}

const char* name(FilterExplanation::Outcome outcome) {
  switch (outcome) {
  case FilterExplanation::Outcome::matched:
    return "matched";
  case FilterExplanation::Outcome::noElementMatched:
    return "noElementMatched";
  case FilterExplanation::Outcome::absentNothingRequired:
    return "absentNothingRequired";
  case FilterExplanation::Outcome::absentRequiredMissing:
    return "absentRequiredMissing";
  case FilterExplanation::Outcome::error:
    return "error";
  }
  return "";
}

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& each : names) {
    text += (text.empty() ? "" : ", ") + each;
  }
  return text;
}

void writeAttribute(std::ostream& out, const AttributeExplanation& attribute) {
  out << attribute.name << ": ";
  switch (attribute.verdict) {
  case AttributeVerdict::agrees:
    out << "agrees (\"" << attribute.value << "\")";
    break;
  case AttributeVerdict::differs:
    out << "differs (the table wants \"" << attribute.wanted << "\", the element has \"" << attribute.value
        << "\")";
    break;
  case AttributeVerdict::notInTable:
    out << "not in the table (\"" << attribute.value << "\")";
    break;
  case AttributeVerdict::error:
    out << "error (" << attribute.error << ")";
    break;
  }
  if (!attribute.reached) {
    out << ", past the first difference";
  }
}

void writeElement(std::ostream& out, const ElementExplanation& element,
                  const std::vector<std::string>& required, const std::string& indent) {
  const bool missing = element.verdict == ElementExplanation::Verdict::requiredMissing;
  out << indent << "element " << element.index << ": "
      << (missing ? "required attribute missing" : name(element.verdict));
  if (element.verdict == ElementExplanation::Verdict::skipped) {
    out << " (not a map: " << element.json << ")";
  } else if (element.verdict == ElementExplanation::Verdict::requiredMissing) {
    out << " (carries none of " << joined(required) << ")";
  } else if (element.verdict == ElementExplanation::Verdict::matches && !element.requiredPresent.empty()) {
    out << " (carries the required " << element.requiredPresent << ")";
  }
  if (!element.reached) {
    out << ", past the match";
  }
  out << "\n";
  for (const auto& attribute : element.attributes) {
    out << indent << "  ";
    writeAttribute(out, attribute);
    out << "\n";
  }
}

void writeResult(std::ostream& out, const FilterExplanation& explanation) {
  out << (explanation.passes ? "passes" : "does not pass") << " (";
  switch (explanation.outcome) {
  case FilterExplanation::Outcome::matched:
    out << "element " << explanation.matchedElement.value_or(0) << " matches";
    break;
  case FilterExplanation::Outcome::noElementMatched:
    out << (explanation.elements.empty() ? "the list is empty" : "no element matches");
    break;
  case FilterExplanation::Outcome::absentNothingRequired:
    out << "no list, and the table requires nothing";
    break;
  case FilterExplanation::Outcome::absentRequiredMissing:
    out << "no list, and the table requires " << joined(explanation.requiredNames);
    break;
  case FilterExplanation::Outcome::error:
    out << "error while judging: " << explanation.error;
    break;
  }
  out << ")";
}

} // namespace

nlohmann::json explanationJson(const FilterExplanation& explanation) {
  nlohmann::json elements = nlohmann::json::array();
  for (const auto& element : explanation.elements) {
    nlohmann::json attributes = nlohmann::json::array();
    for (const auto& attribute : element.attributes) {
      nlohmann::json entry{
          {"name", attribute.name}, {"verdict", name(attribute.verdict)}, {"reached", attribute.reached}};
      if (attribute.verdict == AttributeVerdict::error) {
        entry["error"] = attribute.error;
      } else {
        entry["value"] = attribute.value;
      }
      if (attribute.verdict == AttributeVerdict::agrees || attribute.verdict == AttributeVerdict::differs) {
        entry["tableName"] = attribute.tableName;
        entry["wanted"] = attribute.wanted;
      }
      attributes.push_back(std::move(entry));
    }
    nlohmann::json entry{{"index", element.index},
                         {"verdict", name(element.verdict)},
                         {"reached", element.reached},
                         {"json", parsedOrText(element.json)},
                         {"attributes", std::move(attributes)}};
    if (!element.requiredPresent.empty()) {
      entry["requiredPresent"] = element.requiredPresent;
    }
    elements.push_back(std::move(entry));
  }
  nlohmann::json document{{"passes", explanation.passes},
                          {"outcome", name(explanation.outcome)},
                          {"list", name(explanation.list)},
                          {"json", parsedOrText(explanation.json)},
                          {"requiredNames", explanation.requiredNames},
                          {"elements", std::move(elements)}};
  document["matchedElement"] =
      explanation.matchedElement ? nlohmann::json(*explanation.matchedElement) : nlohmann::json(nullptr);
  if (explanation.outcome == FilterExplanation::Outcome::error) {
    document["error"] = explanation.error;
  }
  return document;
}

} // namespace detail

std::string toJson(const FilterExplanation& explanation, int indent) {
  return detail::jsonOutputText(detail::explanationJson(explanation), indent);
}

std::string toText(const FilterExplanation& explanation, const std::string& indent) {
  std::ostringstream out;
  switch (explanation.list) {
  case FilterExplanation::List::absent:
    out << indent << "no filter list\n";
    break;
  case FilterExplanation::List::wrongKind:
    out << indent << "filters of the wrong kind, judged as no list: " << explanation.json << "\n";
    break;
  case FilterExplanation::List::list:
    out << indent << "filters: " << explanation.json << "\n";
    break;
  }
  if (!explanation.requiredNames.empty()) {
    out << indent << "required (any one): " << detail::joined(explanation.requiredNames) << "\n";
  }
  for (const auto& element : explanation.elements) {
    detail::writeElement(out, element, explanation.requiredNames, indent);
  }
  out << indent << "result: ";
  detail::writeResult(out, explanation);
  out << "\n";
  return out.str();
}

} // namespace relay::us_container
