#include <relay/us_container/inspection.h>

#include "inspection/any_json.h"
#include "inspection/explanation_writers.h"
#include "text/json_output.h"

#include <nlohmann/json.hpp>

namespace relay::us_container {

namespace {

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
          {"filter", detail::explanationJson(bundle.filter)},
          {"servicesInUse", bundle.servicesInUse},
          {"manifest", std::move(manifest)}};
}

nlohmann::json serviceJson(const ServiceView& service) {
  nlohmann::json properties = nlohmann::json::object();
  for (const auto& property : service.properties) {
    properties[property.key] = detail::toJsonValue(property.value);
  }
  return {{"id", service.id},
          {"interfaces", service.interfaces},
          {"properties", std::move(properties)},
          {"bundle", service.bundle},
          {"usingBundles", service.usingBundles},
          {"heldAs", service.heldAs},
          {"startupLoad",
           service.startupLoad ? detail::explanationJson(*service.startupLoad) : nlohmann::json(nullptr)}};
}

} // namespace

std::string toJson(const Snapshot& snapshot, int indent) {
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

std::string toJson(const BundleView& bundle, int indent) {
  return detail::jsonOutputText(bundleJson(bundle), indent);
}

std::string toJson(const ServiceView& service, int indent) {
  return detail::jsonOutputText(serviceJson(service), indent);
}

} // namespace relay::us_container
