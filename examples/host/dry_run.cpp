#include "dry_run.h"

#include <relay/us_container/inspection.h>
#include <relay/us_container/manifest.h>

#include <bedrock/install.h>

#include <cppmicroservices/AnyMap.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>

namespace example_host {

namespace {

using relay::us_container::FilterExplanation;

struct BundleVerdict {
  cppmicroservices::Bundle bundle;
  std::optional<std::string> componentName;
  FilterExplanation filter;
  bool wouldStart = false;
};

std::string fileOf(const cppmicroservices::Bundle& bundle) {
  return std::filesystem::path(bundle.GetLocation()).filename().string();
}

nlohmann::json explanationJson(const FilterExplanation& explanation) {
  return nlohmann::json::parse(relay::us_container::toJson(explanation));
}

void writeText(std::ostream& out, const std::vector<BundleVerdict>& verdicts,
               const relay::us_container::Snapshot& snapshot) {
  for (const auto& verdict : verdicts) {
    out << fileOf(verdict.bundle) << " (" << verdict.bundle.GetSymbolicName() << "): ";
    if (!verdict.componentName) {
      out << "cannot start: no \"" << relay::us_container::manifest::componentNameKey
          << "\", which the filtered start needs\n";
      continue;
    }
    out << *verdict.componentName << " " << (verdict.wouldStart ? "would start" : "would be skipped") << "\n"
        << relay::us_container::toText(verdict.filter, "    ");
    for (const auto& service : snapshot.services) {
      if (service.bundle != verdict.bundle.GetBundleId()) {
        continue;
      }
      out << "    service " << service.id << " [";
      for (std::size_t i = 0; i < service.interfaces.size(); ++i) {
        out << (i == 0 ? "" : ", ") << service.interfaces[i];
      }
      out << "]: ";
      if (!service.startupLoad) {
        out << "would load (no \"ax\" map, so no startup-load filters)\n";
      } else {
        out << (service.startupLoad->passes ? "would load" : "would not load") << "\n"
            << relay::us_container::toText(*service.startupLoad, "        ");
      }
    }
  }
}

void writeJson(std::ostream& out, const std::string& directory, const relay::us_container::FilterTable& table,
               const std::vector<BundleVerdict>& verdicts, const relay::us_container::Snapshot& snapshot) {
  nlohmann::json bundles = nlohmann::json::array();
  for (const auto& verdict : verdicts) {
    nlohmann::json services = nlohmann::json::array();
    for (const auto& service : snapshot.services) {
      if (service.bundle != verdict.bundle.GetBundleId()) {
        continue;
      }
      services.push_back({{"id", service.id},
                          {"interfaces", service.interfaces},
                          {"wouldLoad", !service.startupLoad || service.startupLoad->passes},
                          {"startupLoad", service.startupLoad ? explanationJson(*service.startupLoad)
                                                              : nlohmann::json(nullptr)}});
    }
    bundles.push_back({{"file", fileOf(verdict.bundle)},
                       {"symbolicName", verdict.bundle.GetSymbolicName()},
                       {"componentName", verdict.componentName ? nlohmann::json(*verdict.componentName)
                                                               : nlohmann::json(nullptr)},
                       {"wouldStart", verdict.wouldStart},
                       {"filter", explanationJson(verdict.filter)},
                       {"services", std::move(services)}});
  }
  nlohmann::json tableJson = nlohmann::json::object();
  for (const auto& [key, expected] : table) {
    tableJson[key] = {{"value", expected.first}, {"required", expected.second}};
  }
  const nlohmann::json document{
      {"directory", directory}, {"table", std::move(tableJson)}, {"bundles", std::move(bundles)}};
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

} // namespace

void dryRun(cppmicroservices::BundleContext context, const std::string& directory,
            const relay::us_container::FilterTable& table, Format format, std::ostream& out) {
  std::vector<BundleVerdict> verdicts;
  for (const auto& bundle : bedrock::cppmicroservices::install(kit::filesystem::path(directory))) {
    BundleVerdict verdict;
    verdict.bundle = bundle;
    const auto& headers = bundle.GetHeaders();
    verdict.componentName = relay::us_container::manifest::componentName(headers);
    const cppmicroservices::Any absent;
    verdict.filter =
        relay::us_container::explainFilter(relay::us_container::manifest::filters(headers, absent), table);
    verdict.wouldStart = verdict.componentName && verdict.filter.passes;
    verdicts.push_back(std::move(verdict));
  }
  // Started here only so that their services exist to be judged; the framework goes with the host.
  for (auto& verdict : verdicts) {
    if (verdict.wouldStart) {
      verdict.bundle.Start();
    }
  }
  const relay::us_container::MicroServicesContainer container(context, kit::filesystem::path(directory));
  const relay::us_container::Snapshot snapshot = relay::us_container::takeSnapshot(container, table);

  if (format == Format::json) {
    writeJson(out, directory, table, verdicts, snapshot);
  } else if (verdicts.empty()) {
    out << "no bundle in " << directory << "\n";
  } else {
    writeText(out, verdicts, snapshot);
  }
}

} // namespace example_host
