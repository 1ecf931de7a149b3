#include "dry_run.h"

#include <relay/us_container/inspection.h>
#include <relay/us_container/manifest.h>
#include <relay/us_container/output_text.h>

#include <bedrock/install.h>

#include <cppmicroservices/AnyMap.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>

namespace example_host {

namespace {

using relay::us_container::FilterExplanation;

// A file named like a bundle that the installer passed over, and why.
struct PassedOver {
  std::string file;
  std::string reason;
};

// The start installs only what it can; each other library file of the directory is tried alone so
// that the dry run can say why it would be passed over.
std::vector<PassedOver> passedOver(const std::string& directory,
                                   const std::vector<cppmicroservices::Bundle>& installed) {
  std::vector<PassedOver> result;
  std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(directory),
                                                        std::filesystem::directory_iterator{});
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    std::error_code error;
    if (entry.path().extension() != ".so" || !entry.is_regular_file(error)) {
      continue;
    }
    const auto location = std::filesystem::canonical(entry.path(), error).string();
    if (std::any_of(installed.begin(), installed.end(), [&](const cppmicroservices::Bundle& bundle) {
          return bundle.GetLocation() == location;
        })) {
      continue;
    }
    try {
      bedrock::cppmicroservices::install(kit::filesystem::path(entry.path().string()));
    } catch (const std::exception& failure) {
      result.push_back({entry.path().filename().string(), failure.what()});
    }
  }
  return result;
}

struct BundleVerdict {
  cppmicroservices::Bundle bundle;
  std::optional<std::string> componentName;
  FilterExplanation filter;
  bool wouldStart = false;
};

std::string fileOf(const cppmicroservices::Bundle& bundle) {
  return std::filesystem::path(bundle.GetLocation()).filename().string();
}

// The text of a name, and its exact bytes beside it when they are not UTF-8, as the library's
// JSON writes names.
void putName(nlohmann::json& object, const std::string& key, const std::string& name) {
  object[key] = name;
  if (!relay::us_container::isUtf8(name)) {
    object[key + "Bytes"] = relay::us_container::percentEncoded(name);
  }
}

nlohmann::json explanationJson(const FilterExplanation& explanation) {
  return nlohmann::json::parse(relay::us_container::toJson(explanation));
}

void writeText(std::ostream& out, const std::vector<BundleVerdict>& verdicts,
               const std::vector<PassedOver>& refused, const relay::us_container::Snapshot& snapshot) {
  for (const auto& file : refused) {
    out << file.file << ": would be passed over: " << file.reason << "\n";
  }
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
               const std::vector<BundleVerdict>& verdicts, const std::vector<PassedOver>& refused,
               const relay::us_container::Snapshot& snapshot) {
  nlohmann::json bundles = nlohmann::json::array();
  for (const auto& file : refused) {
    nlohmann::json entry{{"passedOver", file.reason}};
    putName(entry, "file", file.file);
    bundles.push_back(std::move(entry));
  }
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
    nlohmann::json bundle{{"componentName", nullptr},
                          {"wouldStart", verdict.wouldStart},
                          {"filter", explanationJson(verdict.filter)},
                          {"services", std::move(services)}};
    putName(bundle, "file", fileOf(verdict.bundle));
    putName(bundle, "symbolicName", verdict.bundle.GetSymbolicName());
    if (verdict.componentName) {
      putName(bundle, "componentName", *verdict.componentName);
    }
    bundles.push_back(std::move(bundle));
  }
  nlohmann::json tableJson = nlohmann::json::object();
  for (const auto& [key, expected] : table) {
    tableJson[key] = {{"value", expected.first}, {"required", expected.second}};
  }
  nlohmann::json document{{"table", std::move(tableJson)}, {"bundles", std::move(bundles)}};
  putName(document, "directory", directory);
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

} // namespace

void dryRun(cppmicroservices::BundleContext context, const std::string& directory,
            const relay::us_container::FilterTable& table, Format format, std::ostream& out) {
  std::vector<BundleVerdict> verdicts;
  const auto installed = bedrock::cppmicroservices::install(kit::filesystem::path(directory));
  const auto refused = passedOver(directory, installed);
  for (const auto& bundle : installed) {
    BundleVerdict verdict;
    verdict.bundle = bundle;
    const auto& headers = bundle.GetHeaders();
    verdict.componentName = relay::us_container::manifest::componentName(headers);
    // The starts record an extender without a component name under its symbolic name.
    if (!verdict.componentName && relay::us_container::manifest::isExtender(bundle)) {
      verdict.componentName = bundle.GetSymbolicName();
    }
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
    writeJson(out, directory, table, verdicts, refused, snapshot);
  } else if (verdicts.empty() && refused.empty()) {
    out << "no bundle in " << directory << "\n";
  } else {
    writeText(out, verdicts, refused, snapshot);
  }
}

} // namespace example_host
