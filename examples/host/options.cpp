#include "options.h"

#include <bedrock/log.h>

#include <sstream>

namespace example_host {

namespace {

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) {
    if (!part.empty()) {
      parts.push_back(part);
    }
  }
  return parts;
}

Selection parseSelection(const std::string& option, const std::string& value, bool noneAllowed) {
  Selection selection;
  if (value == "all") {
    selection.kind = Selection::Kind::all;
  } else if (value == "filtered") {
    selection.kind = Selection::Kind::filtered;
  } else if (value == "none" && noneAllowed) {
    selection.kind = Selection::Kind::none;
  } else {
    selection.kind = Selection::Kind::names;
    selection.names = splitList(value);
    if (selection.names.empty()) {
      throw UsageError(option + " needs all, filtered" + (noneAllowed ? ", none" : "") +
                       " or a list of names");
    }
  }
  return selection;
}

Report parseReport(const std::string& value) {
  Report report;
  const auto equals = value.find('=');
  const std::string kind = value.substr(0, equals);
  const std::string argument = equals == std::string::npos ? std::string() : value.substr(equals + 1);
  if (kind == "text" && equals == std::string::npos) {
    report.kind = Report::Kind::text;
  } else if (kind == "bundles" && equals == std::string::npos) {
    report.kind = Report::Kind::bundles;
  } else if (kind == "none" && equals == std::string::npos) {
    report.kind = Report::Kind::none;
  } else if (kind == "bundle" && !argument.empty()) {
    report.kind = Report::Kind::bundle;
  } else if (kind == "service" && equals != std::string::npos) {
    report.kind = Report::Kind::service;
  } else {
    throw UsageError("unknown report '" + value +
                     "' (text, bundles, bundle=LOCATION, service=INTERFACE, none)");
  }
  report.argument = argument;
  return report;
}

} // namespace

void addFilterEntry(relay::us_container::FilterTable& table, const std::string& entry) {
  const auto equals = entry.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("malformed filter entry '" + entry + "' (expected KEY=VALUE or KEY=VALUE!)");
  }
  std::string value = entry.substr(equals + 1);
  const bool required = !value.empty() && value.back() == '!';
  if (required) {
    value.pop_back();
  }
  table[entry.substr(0, equals)] = {value, required};
}

int parseLogMask(const std::string& list) {
  namespace severity = bedrock::log::severity;
  int mask = 0;
  for (const auto& name : splitList(list)) {
    if (name == "trace") {
      mask |= severity::trace;
    } else if (name == "info") {
      mask |= severity::info;
    } else if (name == "warning") {
      mask |= severity::warning;
    } else if (name == "error") {
      mask |= severity::error;
    } else if (name == "all") {
      mask |= severity::all;
    } else if (name != "none") {
      throw UsageError("unknown log severity '" + name + "' (trace, info, warning, error, all, none)");
    }
  }
  return mask;
}

Options parseOptions(const std::vector<std::string>& arguments, const std::string& defaultDirectory) {
  Options options;
  options.bundleDirectory = defaultDirectory;
  options.logMask = bedrock::log::default_mask;
  bool tableGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) {
        throw UsageError(option + " needs a value");
      }
      return arguments[++i];
    };
    if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (option == "--bundles") {
      options.bundleDirectory = value();
    } else if (option == "--filter") {
      addFilterEntry(options.filterTable, value());
      tableGiven = true;
    } else if (option == "--start") {
      options.start = parseSelection(option, value(), false);
    } else if (option == "--load") {
      options.load = parseSelection(option, value(), true);
    } else if (option == "--report") {
      options.report = parseReport(value());
    } else if (option == "--log") {
      options.logMask = parseLogMask(value());
    } else if (option == "--dry-run") {
      options.dryRun = true;
    } else {
      throw UsageError("unknown option '" + option + "'");
    }
  }
  if (!tableGiven) {
    addFilterEntry(options.filterTable, "os=linux");
    addFilterEntry(options.filterTable, "edition=community");
  }
  return options;
}

const char* usageLine() {
  return "usage: relay_example_host [--bundles DIR] [--filter KEY=VALUE[!]]... [--start all|filtered|NAMES]\n"
         "                          [--load all|filtered|none|NAMES] [--report KIND] [--log SEVERITIES]\n"
         "                          [--dry-run] [--help]";
}

std::string helpText() {
  return std::string(usageLine()) + R"(

Runs a framework and one container over a bundle directory, then prints a report.

  --bundles DIR        the bundle directory (default: the example bundles built with this program)
  --filter KEY=VALUE   one filter table entry; end the value with '!' to mark the attribute as
                       required (repeatable; default: os=linux edition=community)
  --start WHAT         all, filtered (default) or a comma-separated list of bundle names
  --load WHAT          all, filtered (default), none or a comma-separated list of interface names
                       or LDAP filters
  --report KIND        text (default: the container's whole text report), bundles (the bundle
                       table), bundle=LOCATION (one bundle's properties), service=INTERFACE (the
                       services of one interface), none
  --log SEVERITIES     comma-separated: trace, info, warning, error, all, none
                       (default: warning,error); records go to standard error
  --dry-run            install and judge every bundle against the table, start nothing
  --help               this text

Exit status: 0 on success, 1 on a runtime failure, 2 on bad usage.
)";
}

} // namespace example_host
