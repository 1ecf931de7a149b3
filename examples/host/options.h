#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/trust.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace example_host {

/// What the host is asked to start or load: everything, what passes the filter table, a list of
/// names, or (for loading only) nothing.
struct Selection {
  enum class Kind { all, filtered, names, none };
  Kind kind = Kind::filtered;
  std::vector<std::string> names;
};

struct Report {
  enum class Kind { text, bundles, bundle, service, graph, none };
  Kind kind = Kind::text;
  std::string argument; // what bundle= or service= names
};

enum class Format { text, json };

/// Where --console serves: the address and the port (0 picks a free one).
struct ConsoleAddress {
  std::string address = "127.0.0.1";
  unsigned short port = 0;
};

struct Options {
  std::string bundleDirectory;
  /// Bundle files installed and started through the framework, in this order, before the
  /// container's start: extenders such as the installed framework's DeclarativeServices.
  std::vector<std::string> frameworkBundles;
  relay::us_container::FilterTable filterTable;
  Selection start;
  Selection load;
  Report report;
  Format format = Format::text;
  int logMask = 0;
  /// For the starts and for the watcher: bundle files that others could have written are refused
  /// unless the user asks otherwise.
  bedrock::trust_policy trust = bedrock::trust_policy::enforce;
  std::string digestsFile; // empty for none
  bool dryRun = false;
  bool watch = false;
  /// --follow: the container's holdings follow the framework's registrations (FollowRegistrations).
  bool follow = false;
  /// Exit 1 when the start started no bundle of the directory.
  bool strict = false;
  std::optional<ConsoleAddress> console;
  /// `shell`: after the start, read commands (from -c, or standard input) until quit or its end.
  bool shell = false;
  std::optional<std::string> shellCommands;
  bool help = false;
  bool version = false;
};

/// Bad command-line input; the message names the offending text.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Whether the holdings follow the framework: asked with --follow, and always with --watch or
/// --console, which keep running while the framework changes.
inline bool follows(const Options& options) {
  return options.follow || options.watch || options.console.has_value();
}

/// Parses the arguments after the program name. Without --bundles the directory is
/// `defaultDirectory`; without --filter the table is the default one.
Options parseOptions(const std::vector<std::string>& arguments, const std::string& defaultDirectory);

/// Parses one KEY=VALUE filter entry into `table`; a trailing '!' marks the attribute as required.
/// A key given twice, an empty key or a '!' anywhere but at the end is a usage error.
void addFilterEntry(relay::us_container::FilterTable& table, const std::string& entry);

/// The severities named in a comma-separated list (trace, info, warning, error, all, none).
int parseLogMask(const std::string& list);

/// Parses --console's [ADDRESS:]PORT; an IPv6 address goes in brackets.
ConsoleAddress parseConsoleAddress(const std::string& text);

std::string usageLine(const std::string& program);
std::string helpText(const std::string& program);

} // namespace example_host
