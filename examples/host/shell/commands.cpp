/*
 * Holds the shell's command table and runs one split command line against it. runCommand finds the
 * entry by its first word, checks the number of arguments, calls the handler and turns exceptions
 * into failed replies. Entries marked as changing something also leave a record in the session's
 * log channel. The summary is generated from the same table, so a new entry becomes callable and
 * listed at once.
 */
#include "shell/commands.h"

#include <algorithm>
#include <exception>
#include <sstream>

namespace example_host::shell {

namespace {

// Writes lines such as 'Shell: stop 7: done' or 'Shell: stop 7: failed: ' with the reason. A
// status other than done counts as failed, misuse reported by a handler included.
void recordChange(Session& session, const std::vector<std::string>& words, const Reply& reply) {
  session.channel.write(bedrock::log::severity::info, [&](auto& out) {
    out << "Shell:";
    for (const auto& word : words) {
      out << " " << word;
    }
    out << (reply.status == done ? ": done" : ": failed: " + reply.reason);
  });
}

} // namespace

// Built once, on the first call, and kept until the program ends, so references and pointers to
// its entries stay valid.
const std::vector<Command>& commands() {
  // After the name, usage and help come the fewest and most arguments, what completion offers,
  // whether the command is logged as a change, and the handler. The counts are words: 'log -n 5
  // -f' needs the maximum of 3, and 'config set PID' leaves room for 62 properties out of 64.
  static const std::vector<Command> table{
      {"lb", "[PATTERN]",
       "the bundles: id, state, name, file and the filter table's verdict; PATTERN (* ? [...]) picks by "
       "name, symbolic name or file",
       0, 1, Completes::bundle, false, &listBundles},
      {"start", "ID|NAME", "starts a bundle (a file of the bundle directory is installed first)", 1, 1,
       Completes::bundle, true, &startBundle},
      {"stop", "ID|NAME", "stops a bundle, giving back its services and those of its users", 1, 1,
       Completes::bundle, true, &stopBundle},
      {"restart", "ID|NAME", "stops and starts a bundle, loading its held services again", 1, 1,
       Completes::bundle, true, &restartBundle},
      {"install", "FILE", "installs a file of the bundle directory through the trust checks, and starts it",
       1, 1, Completes::file, true, &installBundle},
      {"uninstall", "ID|NAME", "stops and uninstalls a bundle and forgets its names", 1, 1, Completes::bundle,
       true, &uninstallBundle},
      {"update", "ID|NAME",
       "installs the current build of a bundle's file in its place, new code included, under the same "
       "names, started again when it was active (a watched file's through the watcher)",
       1, 1, Completes::bundle, true, &updateBundle},
      {"headers", "ID|NAME", "a bundle's manifest headers", 1, 1, Completes::bundle, false, &bundleHeaders},
      {"inspect", "ID|NAME", "the services a bundle provides and uses, and the names they are held under", 1,
       1, Completes::bundle, false, &inspectBundle},
      {"services", "[FILTER]", "the services; FILTER is an interface name or an LDAP filter such as (a=b)", 0,
       1, Completes::service, false, &listServices},
      {"held", "", "the services the container holds, by the names they are held under", 0, 0,
       Completes::nothing, false, &heldServices},
      {"load", "NAME|FILTER", "holds the services of an interface name or an LDAP filter", 1, 1,
       Completes::service, true, &loadService},
      {"unload", "NAME", "gives back the services held under a name", 1, 1, Completes::service, true,
       &unloadService},
      {"reload", "", "unloads everything, then starts the same bundles and loads the same names", 0, 0,
       Completes::nothing, true, &reloadAll},
      {"unload-all", "", "gives back every held service and stops every recorded bundle", 0, 0,
       Completes::nothing, true, &unloadAll},
      {"explain", "ID|NAME", "how a bundle's filter list is judged against the filter table", 1, 1,
       Completes::bundle, false, &explainBundle},
      {"graph", "", "the dependency graph in DOT", 0, 0, Completes::nothing, false, &dependencyGraph},
      {"log", "[-n N] [-f]", "the last N (20) records of the container's log; -f follows until Ctrl-C", 0, 3,
       Completes::nothing, false, &showLog},
      {"events", "[-f]",
       "the watcher's and the follower's events (with --watch, --console or --follow); -f follows until "
       "Ctrl-C",
       0, 1, Completes::nothing, false, &showEvents},
      {"config", "list|show PID|set PID KEY=VALUE...|delete PID",
       "the configurations of ConfigurationAdmin: listed, one shown, properties set (VALUE as JSON, else "
       "text) or one deleted, as the configuration files give them",
       1, 64, Completes::nothing, false, &configure},
      {"help", "[COMMAND]", "the commands, or one command", 0, 1, Completes::command, false, &showHelp},
      {"quit", "", "ends the shell (so does Ctrl-D or the end of the input)", 0, 0, Completes::nothing, false,
       &quitShell},
  };
  return table;
}

// Only the exact name matches, without abbreviations or case folding; null means there is no such
// command.
const Command* findCommand(std::string_view name) {
  for (const auto& command : commands()) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

// `words` must hold at least the command name, as front() is read without a check.
Reply runCommand(Session& session, const std::vector<std::string>& words) {
  const Command* const command = findCommand(words.front());
  if (command == nullptr) {
    return failure(misused, "unknown command '" + words.front() + "'; 'help' lists the commands");
  }
  const Arguments arguments(words.begin() + 1, words.end());
  // Handlers depend on this check when they read their first argument unasked. 'stop' alone is
  // answered with 'stop takes ID|NAME, not 0 arguments'.
  if (arguments.size() < command->fewest || arguments.size() > command->most) {
    return failure(misused, std::string(command->name) + " takes " +
                                (command->arguments.empty() ? std::string("no arguments")
                                                            : std::string(command->arguments)) +
                                ", not " + std::to_string(arguments.size()) + " arguments");
  }
  Reply reply;
  // An exception from a handler, such as a JSON parse error, becomes a failed reply and does not
  // leave this function.
  try {
    reply = command->run(session, arguments);
  } catch (const std::exception& error) {
    reply = failure(failed, error.what());
  } catch (...) {
    reply = failure(failed, "an unknown error");
  }
  // Runs after the catch blocks, so a change that failed by throwing is logged too. Unknown
  // commands and wrong argument counts have returned earlier and leave no record.
  if (command->changes) {
    recordChange(session, words, reply);
  }
  return reply;
}

std::string commandSummary() {
  std::ostringstream text;
  text << "Shell commands:\n";
  for (const auto& command : commands()) {
    std::string usage = std::string(command.name) + " " + std::string(command.arguments);
    // Pads the usage to 24 characters so the help texts line up: 'stop ID|NAME' has 12 and gets 12
    // spaces. A usage of 24 or more, like that of config, gets a single space, which keeps it
    // apart from its help.
    usage.resize(std::max<std::size_t>(usage.size() + 1, 24), ' ');
    text << "  " << usage << command.help << "\n";
  }
  return text.str();
}

} // namespace example_host::shell
