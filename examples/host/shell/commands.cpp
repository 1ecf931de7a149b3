#include "shell/commands.h"

#include <algorithm>
#include <exception>
#include <sstream>

namespace example_host::shell {

const std::vector<Command>& commands() {
  static const std::vector<Command> table{
      {"lb", "[PATTERN]",
       "the bundles: id, state, name, file and the filter table's verdict; PATTERN (* ? [...]) picks by "
       "name, symbolic name or file",
       0, 1, Completes::bundle, &listBundles},
      {"start", "ID|NAME", "starts a bundle (a file of the bundle directory is installed first)", 1, 1,
       Completes::bundle, &startBundle},
      {"stop", "ID|NAME", "stops a bundle, giving back its services and those of its users", 1, 1,
       Completes::bundle, &stopBundle},
      {"restart", "ID|NAME", "stops and starts a bundle, loading its held services again", 1, 1,
       Completes::bundle, &restartBundle},
      {"install", "FILE", "installs a file of the bundle directory through the trust checks, and starts it",
       1, 1, Completes::file, &installBundle},
      {"uninstall", "ID|NAME", "stops and uninstalls a bundle and forgets its names", 1, 1, Completes::bundle,
       &uninstallBundle},
      {"update", "ID|NAME", "installs a bundle again from its file, started again when it was active", 1, 1,
       Completes::bundle, &updateBundle},
      {"headers", "ID|NAME", "a bundle's manifest headers", 1, 1, Completes::bundle, &bundleHeaders},
      {"inspect", "ID|NAME", "the services a bundle provides and uses, and the names they are held under", 1,
       1, Completes::bundle, &inspectBundle},
      {"services", "[FILTER]", "the services; FILTER is an interface name or an LDAP filter such as (a=b)", 0,
       1, Completes::service, &listServices},
      {"held", "", "the services the container holds, by the names they are held under", 0, 0,
       Completes::nothing, &heldServices},
      {"load", "NAME|FILTER", "holds the services of an interface name or an LDAP filter", 1, 1,
       Completes::service, &loadService},
      {"unload", "NAME", "gives back the services held under a name", 1, 1, Completes::service,
       &unloadService},
      {"reload", "", "unloads everything, then starts the same bundles and loads the same names", 0, 0,
       Completes::nothing, &reloadAll},
      {"unload-all", "", "gives back every held service and stops every recorded bundle", 0, 0,
       Completes::nothing, &unloadAll},
      {"explain", "ID|NAME", "how a bundle's filter list is judged against the filter table", 1, 1,
       Completes::bundle, &explainBundle},
      {"graph", "", "the dependency graph in DOT", 0, 0, Completes::nothing, &dependencyGraph},
      {"log", "[-n N] [-f]", "the last N (20) records of the container's log; -f follows until Ctrl-C", 0, 3,
       Completes::nothing, &showLog},
      {"events", "[-f]", "the watcher's events (with --watch); -f follows until Ctrl-C", 0, 1,
       Completes::nothing, &showEvents},
      {"help", "[COMMAND]", "the commands, or one command", 0, 1, Completes::command, &showHelp},
      {"quit", "", "ends the shell (so does Ctrl-D or the end of the input)", 0, 0, Completes::nothing,
       &quitShell},
  };
  return table;
}

const Command* findCommand(std::string_view name) {
  for (const auto& command : commands()) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

Reply runCommand(Session& session, const std::vector<std::string>& words) {
  const Command* const command = findCommand(words.front());
  if (command == nullptr) {
    return failure(misused, "unknown command '" + words.front() + "'; 'help' lists the commands");
  }
  const Arguments arguments(words.begin() + 1, words.end());
  if (arguments.size() < command->fewest || arguments.size() > command->most) {
    return failure(misused, std::string(command->name) + " takes " +
                                (command->arguments.empty() ? std::string("no arguments")
                                                            : std::string(command->arguments)) +
                                ", not " + std::to_string(arguments.size()) + " arguments");
  }
  try {
    return command->run(session, arguments);
  } catch (const std::exception& error) {
    return failure(failed, error.what());
  } catch (...) {
    return failure(failed, "an unknown error");
  }
}

std::string commandSummary() {
  std::ostringstream text;
  text << "Shell commands:\n";
  for (const auto& command : commands()) {
    std::string usage = std::string(command.name) + " " + std::string(command.arguments);
    usage.resize(std::max<std::size_t>(usage.size() + 1, 24), ' ');
    text << "  " << usage << command.help << "\n";
  }
  return text.str();
}

} // namespace example_host::shell
