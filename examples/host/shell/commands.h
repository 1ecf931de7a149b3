#pragma once

#include "shell/reply.h"
#include "shell/session.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace example_host::shell {

/// What a command's arguments are, for completion at the terminal.
enum class Completes { nothing, bundle, file, service, command };

using Arguments = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view arguments; ///< as help shows them
  std::string_view help;
  std::size_t fewest;
  std::size_t most;
  Completes completes;
  /// Changes bundles or held services: each run is told on the container's log channel, so that
  /// the console's stream and the log show what the shell did.
  bool changes;
  Reply (*run)(Session& session, const Arguments& arguments);
};

/// Every command of the shell, in one table, in the order help lists them.
const std::vector<Command>& commands();
/// The command of that name, or none.
const Command* findCommand(std::string_view name);

/// Runs one command's words: checks the name and the count of arguments, then runs it; nothing it
/// does throws out of here.
Reply runCommand(Session& session, const std::vector<std::string>& words);

/// The command table as help shows it, for the host's --help and the manual page.
std::string commandSummary();

// The handlers, by group.
Reply listBundles(Session& session, const Arguments& arguments);
Reply startBundle(Session& session, const Arguments& arguments);
Reply stopBundle(Session& session, const Arguments& arguments);
Reply restartBundle(Session& session, const Arguments& arguments);
Reply installBundle(Session& session, const Arguments& arguments);
Reply uninstallBundle(Session& session, const Arguments& arguments);
Reply updateBundle(Session& session, const Arguments& arguments);
Reply bundleHeaders(Session& session, const Arguments& arguments);
Reply inspectBundle(Session& session, const Arguments& arguments);
Reply explainBundle(Session& session, const Arguments& arguments);
Reply dependencyGraph(Session& session, const Arguments& arguments);

Reply listServices(Session& session, const Arguments& arguments);
Reply heldServices(Session& session, const Arguments& arguments);
Reply loadService(Session& session, const Arguments& arguments);
Reply unloadService(Session& session, const Arguments& arguments);
Reply reloadAll(Session& session, const Arguments& arguments);
Reply unloadAll(Session& session, const Arguments& arguments);

Reply showLog(Session& session, const Arguments& arguments);
Reply showEvents(Session& session, const Arguments& arguments);

Reply configure(Session& session, const Arguments& arguments);

Reply showHelp(Session& session, const Arguments& arguments);
Reply quitShell(Session& session, const Arguments& arguments);

} // namespace example_host::shell
