#include "shell/shell.h"

#include "console_serve.h"
#include "shell/commands.h"
#include "shell/completion.h"
#include "shell/interrupts.h"
#include "shell/line_reader.h"
#include "shell/log_records.h"
#include "shell/words.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/follow.h>

#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

namespace example_host::shell {

namespace {

constexpr std::size_t keptRecords = 1000;
constexpr std::size_t keptEvents = 1000;

class Runner {
public:
  explicit Runner(Session& session) : m_session(session) {}

  /// Runs the commands of one line; false once the shell is to end.
  bool line(const ReadLine& read) {
    std::string refusal;
    if (read.length > maxLineBytes) {
      refusal = "the line holds " + std::to_string(read.length) + " bytes; at most " +
                std::to_string(maxLineBytes) + " are read";
    } else {
      refusal = refusalOf(read.text);
    }
    std::vector<std::vector<std::string>> commands;
    if (refusal.empty()) {
      try {
        commands = commandsOf(read.text);
      } catch (const WordError& error) {
        refusal = error.what();
      }
    }
    if (!refusal.empty()) {
      answer("", {}, failure(misused, "refused: " + refusal));
      return true;
    }
    for (const auto& words : commands) {
      // A Ctrl-C from before this command was meant for an earlier one.
      Interrupts::takeInterrupt();
      answer(words.front(), {words.begin() + 1, words.end()}, runCommand(m_session, words));
      if (m_session.quit || Interrupts::terminated()) {
        return false;
      }
    }
    return true;
  }

  int status() const noexcept { return m_status; }

private:
  void answer(const std::string& command, const std::vector<std::string>& arguments, const Reply& reply) {
    if (m_status == done) {
      m_status = reply.status;
    }
    if (m_session.json) {
      writeJson(m_session.out, command, arguments, reply);
    } else {
      writeText(m_session.out, m_session.err, reply, m_session.style);
    }
  }

  Session& m_session;
  Status m_status = done;
};

void runCommandText(Runner& runner, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!runner.line({ReadLine::Kind::line,
                      line.size() > maxLineBytes ? line.substr(0, maxLineBytes + 1) : line, line.size()})) {
      return;
    }
  }
}

void runReader(Runner& runner, LineReader& reader) {
  for (;;) {
    const ReadLine read = reader.read();
    if (Interrupts::terminated() || read.kind == ReadLine::Kind::end) {
      return;
    }
    if (read.kind == ReadLine::Kind::interrupted) {
      Interrupts::takeInterrupt();
      continue;
    }
    if (!runner.line(read)) {
      return;
    }
  }
}

} // namespace

int serve(const std::string& program, relay::us_container::MicroServicesContainer& container,
          cppmicroservices::BundleContext framework, const Options& options,
          const std::function<void()>& startAndLoad) {
  const LogRecords records(keptRecords);
  Ring<relay::us_container::WatchEvent> events(keptEvents);
  // Made before the watcher and gone after it, so that it follows the initial pass too.
  std::optional<relay::us_container::FollowRegistrations> follow;
  if (follows(options)) {
    follow.emplace(container,
                   [&events](const relay::us_container::WatchEvent& event) { events.push(event); });
  }
  std::optional<relay::us_container::DirectoryWatcher> watcher;
  if (options.watch) {
    relay::us_container::WatchOptions watchOptions;
    if (options.start.kind != Selection::Kind::all) {
      watchOptions.filterTable = options.filterTable;
    }
    watchOptions.trustPolicy = options.trust;
    watchOptions.onEvent = [&events](const relay::us_container::WatchEvent& event) { events.push(event); };
    // With the console, its loop follows the directory too, as in the watching mode.
    watchOptions.externalLoop = options.console.has_value();
    watcher.emplace(container, watchOptions);
  }
  // Made before the watcher's initial pass, so that its events reach the console's stream too.
  std::optional<ServedConsole> console;
  if (options.console) {
    console.emplace(program, container, options, watcher ? &*watcher : nullptr, false,
                    follow ? &*follow : nullptr);
  }
  if (watcher) {
    watcher->start();
  } else {
    startAndLoad();
  }
  if (console) {
    console->start();
  }

  Session session{container,
                  framework,
                  options,
                  records,
                  watcher || follow ? &events : nullptr,
                  std::cout,
                  std::cerr,
                  textStyleFor(STDOUT_FILENO),
                  options.format == Format::json};
  const Interrupts interrupts;
  Runner runner(session);
  if (options.shellCommands) {
    runCommandText(runner, *options.shellCommands);
  } else if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
    const auto reader = terminalReader("relay> ", historyFile(), [&session](const std::string& before) {
      try {
        return completionsAfter(session, before);
      } catch (const std::exception&) {
        return std::vector<std::string>();
      }
    });
    runReader(runner, *reader);
    if (!session.quit) {
      std::cout << std::endl;
    }
  } else {
    const auto reader = plainReader(STDIN_FILENO);
    runReader(runner, *reader);
  }
  console.reset();
  if (watcher) {
    watcher->stop();
  }
  return runner.status();
}

} // namespace example_host::shell
