#include "console_serve.h"

#include <iostream>

namespace example_host {

ServedConsole::ServedConsole(const std::string& program,
                             relay::us_container::MicroServicesContainer& container, const Options& options,
                             relay::us_container::DirectoryWatcher* watcher, bool startNow,
                             relay::us_container::FollowRegistrations* follow)
    : m_program(program) {
  relay::us_container::ConsoleOptions consoleOptions;
  consoleOptions.address = options.console->address;
  consoleOptions.port = options.console->port;
  consoleOptions.filterTable = options.filterTable;
  consoleOptions.watcher = watcher;
  consoleOptions.follow = follow;
  m_console = std::make_unique<relay::us_container::Console>(container, consoleOptions);
  if (startNow) {
    start();
  }
}

void ServedConsole::start() {
  m_console->start();
  std::cerr << m_program << ": console at " << m_console->url() << std::endl;
}

} // namespace example_host
