/*
 * Turns the command line into one checked Options value and reports what it cannot accept by
 * throwing UsageError, which main prints with the usage line before exiting 2. parseOptions drives
 * it: Boost.Program_options sorts the words by the table that describedOptions builds, small
 * parsers turn each string into a typed value, and checks on combinations run once the fields they
 * read are set. The help text prints that same table, while the usage line is written by hand.
 * Files and directories named by options are stored as given and not opened here.
 */
#include "options.h"

#include <bedrock/log.h>

#include <boost/program_options.hpp>

#include <sstream>

namespace example_host {

namespace po = boost::program_options;

namespace {

// Every comma separates and there is no escape, so a name cannot contain one. Empty pieces are
// dropped: "a,,b," gives a and b, while "" and "," give an empty list, which callers must expect.
// Spaces are kept as part of a name.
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

// all, filtered, (for loading) none, or names:A,B,... — any other word is a mistake, not a name.
Selection parseSelection(const std::string& option, const std::string& value, bool noneAllowed) {
  // The compare below looks at no more than the prefix's length of value, so a shorter value such
  // as "na" merely differs and falls through to the error.
  static const std::string namesPrefix = "names:";
  Selection selection;
  if (value == "all") {
    selection.kind = Selection::Kind::all;
  } else if (value == "filtered") {
    selection.kind = Selection::Kind::filtered;
  } else if (value == "none" && noneAllowed) {
    // With noneAllowed false, as for --start, "none" misses this branch and ends in the error,
    // whose list of choices then leaves it out too.
    selection.kind = Selection::Kind::none;
  } else if (value.compare(0, namesPrefix.size(), namesPrefix) == 0) {
    selection.kind = Selection::Kind::names;
    selection.names = splitList(value.substr(namesPrefix.size()));
    // Both "names:" and "names:," come out empty here; refusing them keeps a names selection from
    // reaching the container with nothing to select.
    if (selection.names.empty()) {
      throw UsageError("--" + option + " '" + value + "' names nothing");
    }
  } else {
    throw UsageError("unknown --" + option + " '" + value + "' (all, filtered" +
                     (noneAllowed ? ", none" : "") + " or names:NAME,...)");
  }
  return selection;
}

// Splits at the first '=', so a NAME may itself contain one: "bundle=a=b" gives the kind bundle
// and the argument "a=b".
Report parseReport(const std::string& value) {
  Report report;
  const auto equals = value.find('=');
  // Without '=', equals is npos and substr returns the whole value as the kind.
  const std::string kind = value.substr(0, equals);
  // An empty argument alone cannot tell "service" from "service=", so the presence of '=' is kept
  // apart. It also makes "text=" an error instead of passing it as "text".
  const bool bare = equals == std::string::npos;
  report.argument = bare ? std::string() : value.substr(equals + 1);
  if (kind == "text" && bare) {
    report.kind = Report::Kind::text;
  } else if (kind == "bundles" && bare) {
    report.kind = Report::Kind::bundles;
  } else if (kind == "graph" && bare) {
    report.kind = Report::Kind::graph;
  } else if (kind == "none" && bare) {
    report.kind = Report::Kind::none;
  } else if (kind == "bundle" && !report.argument.empty()) {
    // A bundle report needs a name that is not empty; "bundle=" ends in the error.
    report.kind = Report::Kind::bundle;
  } else if (kind == "service" && !bare) {
    // Unlike a bundle, a service may be named by nothing: "service=" is accepted, and the empty
    // name then matches every service when the report is made.
    report.kind = Report::Kind::service;
  } else {
    throw UsageError("unknown --report '" + value +
                     "' (text, bundles, bundle=NAME, service=NAME, graph, none)");
  }
  return report;
}

Format parseFormat(const std::string& value) {
  if (value == "text") {
    return Format::text;
  }
  if (value == "json") {
    return Format::json;
  }
  throw UsageError("unknown --format '" + value + "' (text, json)");
}

// The one table behind both parsing and help, so an option added here is accepted and listed at
// once, though still ignored until parseOptions reads it. Switches made with bool_switch default
// to false and are therefore present in the parsed map even when not given. The options that take
// a value have no default here, so their absence from the map means that the user did not give
// them; the count checks depend on that.
po::options_description describedOptions() {
  po::options_description options("Options");
  // clang-format off
  options.add_options()
    ("bundles", po::value<std::string>()->value_name("DIR"),
     "the bundle directory (default: the example bundles built with this program)")
    ("framework-bundle", po::value<std::vector<std::string>>()->value_name("PATH"),
     "install and start the bundle file PATH through the framework before the container's start, "
     "such as the installed framework's libDeclarativeServices.so and libConfigurationAdmin.so "
     "(repeatable, started in the order given; checked as --trust says)")
    ("filter", po::value<std::vector<std::string>>()->value_name("KEY=VALUE[!]"),
     "one filter table entry; end the value with '!' to mark the attribute as required "
     "(repeatable, each key once; default: os=linux edition=community)")
    ("start", po::value<std::string>()->value_name("WHAT"),
     "all, filtered (default) or names:NAME,... (bundle file names)")
    ("load", po::value<std::string>()->value_name("WHAT"),
     "all, filtered (default), none or names:NAME,... (interface names or LDAP filters)")
    ("report", po::value<std::string>()->value_name("KIND"),
     "text (default: the whole report), bundles (the bundle table), bundle=NAME (a bundle's "
     "location, file name, component name or symbolic name), service=NAME (an interface name or a "
     "service id), graph (the dependency graph in DOT), none; a NAME that matches nothing exits 1")
    ("format", po::value<std::string>()->value_name("FORMAT"),
     "text (default) or json, for every report but graph and for the dry run")
    ("log", po::value<std::string>()->value_name("SEVERITIES"),
     "comma-separated: trace, info, warning, error, all, none (default: warning,error); "
     "records go to standard error")
    ("trust", po::value<std::string>()->value_name("POLICY"),
     "enforce (default): refuse bundle files that another user could have written (the file, the "
     "bundle directory or a folder above it owned by another user, or writable by group or others); "
     "warn: install them with a warning; off: check nothing")
    ("digests", po::value<std::string>()->value_name("FILE"),
     "install only bundle files whose SHA-256 the FILE lists, as sha256sum writes it; with --watch or "
     "--console, SIGHUP reads FILE again for the files installed from then on (an unreadable FILE "
     "keeps the list in force), and with --watch so does a change of FILE")
    ("dry-run", po::bool_switch(),
     "judge every bundle against the table, start those that pass to judge their services' "
     "startup-load filters, hold nothing")
    ("watch", po::bool_switch(),
     "after the start and load, keep following the bundle directory: new, changed and removed "
     "bundle files are applied as they come, one line per event, until SIGINT or SIGTERM")
    ("follow", po::bool_switch(),
     "the held services follow the framework: a remembered name holds each service registered "
     "later, a held service that leaves is let go, and a successor of one the all or filtered load "
     "held is held again, one line per such event (on with --watch and --console)")
    ("console", po::value<std::string>()->value_name("[ADDRESS:]PORT"),
     "after the start and load (or with --watch), serve the web console at ADDRESS (default "
     "127.0.0.1; port 0 picks one) until SIGINT or SIGTERM; the URL to open, with its token, goes "
     "to standard error")
    ("strict", po::bool_switch(),
     "exit 1 when the start started no bundle of the directory (every file refused or passed over, "
     "or none there); without it such a run succeeds, as a directory with nothing for this table is a "
     "valid setup")
    ("commands,c", po::value<std::string>()->value_name("COMMANDS"),
     "with shell: run these commands (separated by ';' or lines) instead of reading standard input")
    ("version", po::bool_switch(), "the program's version and the framework it was built with")
    ("help,h", po::bool_switch(), "this text");
  // clang-format on
  return options;
}

// Returns null for an option that was not given. The pointer refers into values and is good only
// as long as that map lives. T must be exactly the type the option was declared with, or as
// throws. It suits options without a default; a bool_switch would always be found.
template <class T> const T* optional(const po::variables_map& values, const char* name) {
  const auto found = values.find(name);
  return found == values.end() ? nullptr : &found->second.as<T>();
}

// The watcher starts all or the filtered bundles and loads their services the same way, and its
// events are the output.
void requireWatchable(const Options& parsed, const po::variables_map& values) {
  // Needs parsed.dryRun, parsed.start and parsed.strict filled in already, so parseOptions calls
  // it after those are read.
  if (parsed.dryRun) {
    throw UsageError("--watch and --dry-run do not go together");
  }
  if (parsed.start.kind == Selection::Kind::names) {
    throw UsageError("--watch starts all or filtered bundles, not names");
  }
  // The map is asked, not parsed.load, because that field holds a selection whether or not the
  // option was given. Even "--load filtered" is therefore refused, and so is any --report below.
  if (values.count("load") != 0) {
    throw UsageError("--watch loads services as it starts bundles, so --load does not apply to it");
  }
  if (values.count("report") != 0) {
    throw UsageError("--watch prints events, so --report does not apply to it");
  }
  if (parsed.strict) {
    throw UsageError("--watch keeps running as files come and go, so --strict does not apply to it");
  }
}

} // namespace

// Adds one entry, or throws and leaves the table as it was. The built-in defaults go through it as
// well as the user's entries.
void addFilterEntry(relay::us_container::FilterTable& table, const std::string& entry) {
  const auto equals = entry.find('=');
  const auto mark = entry.find('!');
  // The key must not be empty, and a '!' may stand only as the last character, after the '='. For
  // "os=linux!" equals is 2, mark is 8 and the size is 9, so it passes. "os=li!nux" fails with its
  // mark at 5, and "os=a!!" fails because find reports the first '!', at 4, not the last. An empty
  // value, as in "os=", is accepted.
  const bool wellFormed = equals != std::string::npos && equals != 0 &&
                          (mark == std::string::npos || (mark > equals && mark == entry.size() - 1));
  if (!wellFormed) {
    throw UsageError("malformed --filter '" + entry + "' (expected KEY=VALUE or KEY=VALUE!)");
  }
  const std::string key = entry.substr(0, equals);
  // Only the first '=' separates, so "a=b=c" gives the key a and the value "b=c".
  std::string value = entry.substr(equals + 1);
  const bool required = mark != std::string::npos;
  if (required) {
    // The check above put the mark behind the '=', so value holds at least the '!' and pop_back
    // has something to remove.
    value.pop_back();
  }
  // emplace does not replace an existing key, so without this check a second value would be
  // dropped silently. Repeating a key is refused even when the value is the same.
  if (!table.emplace(key, std::make_pair(value, required)).second) {
    throw UsageError("--filter key '" + key + "' given twice (in '" + entry + "')");
  }
}

// Combines the named severities as bits, so order and repetition do not matter. "none" adds no bit
// and clears none: "none,error" means the same as "error", and an empty list gives 0.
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
      throw UsageError("unknown --log severity '" + name + "' (trace, info, warning, error, all, none)");
    }
  }
  return mask;
}

// Expects the arguments without the program's name. Asking for help or the version does not cut
// the checks short, so a bad option beside --help is still a usage error.
Options parseOptions(const std::vector<std::string>& arguments, const std::string& defaultDirectory) {
  // A copy of its own: the "argument" entry added next stays out of the help, which builds the
  // table afresh.
  po::options_description options = describedOptions();
  // Words that are not options land here, so that the error can name them.
  options.add_options()("argument", po::value<std::vector<std::string>>());
  po::positional_options_description positional;
  // The count -1 means no limit, so every word that is not an option is collected instead of
  // making the parser fail.
  positional.add("argument", -1);
  // Abbreviated option names are not taken: a mistyped option must not pass for another.
  const int style = po::command_line_style::default_style & ~po::command_line_style::allow_guessing;

  po::variables_map values;
  try {
    // Also converts the values, so a missing value or a single-valued option given twice throws
    // here. No notify follows, since no option is required or bound to a variable.
    po::store(po::command_line_parser(arguments).options(options).positional(positional).style(style).run(),
              values);
  } catch (const po::unknown_option& error) {
    // This handler must stay ahead of the next one: unknown_option derives from po::error and
    // would otherwise be caught there.
    throw UsageError("unknown option '" + error.get_option_name() + "'");
  } catch (const po::error& error) {
    throw UsageError(error.what());
  }

  Options parsed;
  if (const auto* words = optional<std::vector<std::string>>(values, "argument")) {
    parsed.shell = words->front() == "shell";
    // The index of the first word that has no place, which is also the number of words allowed.
    // "shell extra" has 2 words against 1 and names "extra"; "foo" has 1 against 0 and names
    // "foo".
    const std::size_t unexpected = parsed.shell ? 1 : 0;
    if (words->size() > unexpected) {
      throw UsageError("unexpected argument '" + (*words)[unexpected] + "'");
    }
  }
  if (const auto* commands = optional<std::string>(values, "commands")) {
    if (!parsed.shell) {
      throw UsageError("-c gives the shell its commands: use it after 'shell'");
    }
    parsed.shellCommands = *commands;
  }
  // Reads dry-run from the map because parsed.dryRun is not set until further down.
  if (parsed.shell && (values.count("report") != 0 || values["dry-run"].as<bool>())) {
    throw UsageError("the shell's commands report, so --report and --dry-run do not apply to it");
  }
  parsed.help = values["help"].as<bool>();
  parsed.version = values["version"].as<bool>();
  parsed.dryRun = values["dry-run"].as<bool>();
  parsed.watch = values["watch"].as<bool>();
  parsed.follow = values["follow"].as<bool>();
  parsed.strict = values["strict"].as<bool>();
  const auto* directory = optional<std::string>(values, "bundles");
  parsed.bundleDirectory = directory != nullptr ? *directory : defaultDirectory;
  if (const auto* frameworkBundles = optional<std::vector<std::string>>(values, "framework-bundle")) {
    parsed.frameworkBundles = *frameworkBundles;
  }
  // Any --filter replaces both defaults instead of adding to them: with only "--filter os=linux"
  // the table has no edition entry.
  if (const auto* entries = optional<std::vector<std::string>>(values, "filter")) {
    for (const auto& entry : *entries) {
      addFilterEntry(parsed.filterTable, entry);
    }
  } else {
    addFilterEntry(parsed.filterTable, "os=linux");
    addFilterEntry(parsed.filterTable, "edition=community");
  }
  if (const auto* start = optional<std::string>(values, "start")) {
    parsed.start = parseSelection("start", *start, false);
  }
  if (const auto* load = optional<std::string>(values, "load")) {
    parsed.load = parseSelection("load", *load, true);
  }
  if (const auto* report = optional<std::string>(values, "report")) {
    parsed.report = parseReport(*report);
  }
  if (const auto* format = optional<std::string>(values, "format")) {
    parsed.format = parseFormat(*format);
  }
  // Checked after both values are parsed, so the order of the two options on the command line
  // makes no difference.
  if (parsed.format == Format::json && parsed.report.kind == Report::Kind::graph) {
    throw UsageError("--report graph writes DOT, so --format json does not apply to it");
  }
  if (parsed.watch) {
    requireWatchable(parsed, values);
  }
  if (parsed.follow && parsed.dryRun) {
    throw UsageError("--dry-run holds nothing, so --follow does not apply to it");
  }
  if (const auto* trust = optional<std::string>(values, "trust")) {
    const auto policy = bedrock::trust_policy_named(*trust);
    if (!policy) {
      throw UsageError("unknown --trust '" + *trust + "' (off, warn, enforce)");
    }
    parsed.trust = *policy;
  }
  if (const auto* digests = optional<std::string>(values, "digests")) {
    // An empty digestsFile means elsewhere that no list was asked for, so letting an empty name
    // through would start the program without the digest check the user wanted.
    if (digests->empty()) {
      throw UsageError("--digests names no file");
    }
    parsed.digestsFile = *digests;
  }
  if (const auto* console = optional<std::string>(values, "console")) {
    parsed.console = parseConsoleAddress(*console);
  }
  const auto* log = optional<std::string>(values, "log");
  parsed.logMask = log != nullptr ? parseLogMask(*log) : bedrock::log::default_mask;
  return parsed;
}

// Accepts PORT, ADDRESS:PORT or [IPV6]:PORT; with a port alone, address keeps the default of
// ConsoleAddress. The address is not checked beyond its brackets, its colons and not being empty.
ConsoleAddress parseConsoleAddress(const std::string& text) {
  ConsoleAddress parsed;
  std::string port = text;
  // The last colon separates the port, which leaves the colons of an IPv6 address on its side:
  // "[::1]:8080" splits at 5 into "[::1]" and "8080".
  const auto colon = text.rfind(':');
  if (colon != std::string::npos) {
    parsed.address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (parsed.address.size() >= 2 && parsed.address.front() == '[' && parsed.address.back() == ']') {
      parsed.address = parsed.address.substr(1, parsed.address.size() - 2);
    } else if (parsed.address.find(':') != std::string::npos) {
      // Without brackets the split is ambiguous: "::1" would read as the address ":" and the port
      // 1.
      throw UsageError("--console: an IPv6 address goes in brackets, as [::1]:8080");
    }
    // Catches both ":8080" and "[]:8080", the latter once its brackets are gone.
    if (parsed.address.empty()) {
      throw UsageError("--console: the address before ':' is empty in '" + text + "'");
    }
  }
  // The order matters: stoul runs only on one to five digits, so it can neither throw nor
  // overflow. 65536 is refused by the last test, while 0 passes and leaves the choice of a port to
  // the system.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(port) > 65535) {
    throw UsageError("--console: '" + port + "' is no port");
  }
  // The range check above guarantees that the value fits, so the cast loses nothing.
  parsed.port = static_cast<unsigned short>(std::stoul(port));
  return parsed;
}

// Ends without a newline, which the callers add. It does not follow describedOptions, so an option
// added there must be written in here by hand.
std::string usageLine(const std::string& program) {
  // Lines the continuation lines up under the first bracket: 7 characters for "usage: ", the
  // program's name and one space, so 12 for a name of 4 letters.
  const std::string indent(std::string("usage: ").size() + program.size() + 1, ' ');
  return "usage: " + program + " [--bundles DIR] [--filter KEY=VALUE[!]]... [--start WHAT] [--load WHAT]\n" +
         indent +
         "[--framework-bundle PATH]... [--report KIND] [--format text|json] [--log SEVERITIES] "
         "[--dry-run]\n" +
         indent + "[--watch] [--follow] [--console [ADDRESS:]PORT] [--trust off|warn|enforce]\n" + indent +
         "[--digests FILE] [--strict] [--version] [-h|--help]\n       " + program +
         " shell [-c COMMANDS] [the options above but --report and --dry-run]";
}

// The exit statuses described here are decided in main.cpp and by the shell, so a change there has
// to be repeated in this text.
std::string helpText(const std::string& program) {
  std::ostringstream text;
  text << usageLine(program) << "\n\n"
       << "Runs a framework and one container over a bundle directory, then prints a report.\n"
       << "With the word shell it then reads commands: from -c, or from standard input (with a prompt,\n"
       << "line editing, history and completion at a terminal); 'help' lists them.\n"
       << "Options take their value as --opt VALUE or --opt=VALUE.\n\n"
       << describedOptions() << "\n"
       << "Exit status: 0 on success; 1 on a runtime failure (a missing or unreadable bundle directory,\n"
       << "an error, a record at error severity on the container's log, or with --strict no bundle\n"
       << "started); 2 on bad usage.\n"
       << "With --watch: 0 once SIGINT or SIGTERM ended the watch (files that failed are events), 1 on\n"
       << "an error or when the watcher gave up (the bundle directory was removed), 2 on bad usage.\n"
       << "With shell: that of the first command that failed (1, or 2 for a command not understood), else "
          "0.\n";
  return text.str();
}

} // namespace example_host
