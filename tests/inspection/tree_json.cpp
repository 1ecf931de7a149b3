#include "tree_json.h"

#include "inspection/any_json.h"
#include "text/json_output.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace relay::us_container::testing {

namespace {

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

using detail::parsedOrText;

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

nlohmann::json bundleJson(const BundleView& bundle) {
  nlohmann::json manifest = nlohmann::json::object();
  for (const auto& header : bundle.manifest) {
    manifest[header.key] = detail::toJsonValue(header.value);
  }
  return {{"id", bundle.id},
          {"symbolicName", bundle.symbolicName},
          {"version", bundle.version},
          {"location", bundle.location},
          {"state", bundle.state},
          {"componentName",
           bundle.componentName ? nlohmann::json(*bundle.componentName) : nlohmann::json(nullptr)},
          {"recordedAs", bundle.recordedAs},
          {"filters", detail::toJsonValue(bundle.filters)},
          {"filter", explanationJson(bundle.filter)},
          {"servicesInUse", bundle.servicesInUse},
          {"manifest", std::move(manifest)}};
}

nlohmann::json serviceJson(const ServiceView& service) {
  nlohmann::json properties = nlohmann::json::object();
  for (const auto& property : service.properties) {
    properties[property.key] = detail::toJsonValue(property.value);
  }
  return {
      {"id", service.id},
      {"interfaces", service.interfaces},
      {"properties", std::move(properties)},
      {"bundle", service.bundle},
      {"usingBundles", service.usingBundles},
      {"heldAs", service.heldAs},
      {"startupLoad", service.startupLoad ? explanationJson(*service.startupLoad) : nlohmann::json(nullptr)}};
}

} // namespace

std::string treeJson(const Snapshot& snapshot, int indent) {
  nlohmann::json bundles = nlohmann::json::array();
  for (const auto& bundle : snapshot.bundles) {
    bundles.push_back(bundleJson(bundle));
  }
  nlohmann::json services = nlohmann::json::array();
  for (const auto& service : snapshot.services) {
    services.push_back(serviceJson(service));
  }
  const nlohmann::json document{{"containerBundle", snapshot.containerBundle},
                                {"bundles", std::move(bundles)},
                                {"services", std::move(services)},
                                {"rememberedServices", snapshot.rememberedServices}};
  return detail::jsonOutputText(document, indent);
}

} // namespace relay::us_container::testing
