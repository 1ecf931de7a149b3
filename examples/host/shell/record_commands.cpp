#include "shell/commands.h"
#include "shell/interrupts.h"

#include "console_log.h"

#include <relay/us_container/output_text.h>

#include <unistd.h>

#include <chrono>
#include <ctime>

namespace example_host::shell {

namespace us = relay::us_container;

namespace {

// How often a following command looks whether Ctrl-C came while no record comes.
constexpr std::chrono::milliseconds followTurn{100};
constexpr std::size_t defaultRecords = 20;

std::string utcTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  char full[40];
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(millis));
  return full;
}

nlohmann::json recordJson(std::uint64_t sequence, const LogRecord& record) {
  return {{"sequence", sequence},
          {"time", utcTime(record.time)},
          {"severity", severityName(record.severity)},
          {"message", record.message}};
}

std::string recordLine(const LogRecord& record) {
  return utcTime(record.time) + " [" + severityName(record.severity) + "] " +
         us::printableText(record.message) + "\n";
}

// Writes what `batch` gives, until Ctrl-C or SIGTERM; each item a line, or a document of its own.
template <class T, class Line, class Json>
void follow(Session& session, const Ring<T>& ring, std::uint64_t seen, const std::string& command,
            const char* member, Line line, Json json) {
  while (!Interrupts::takeInterrupt() && !Interrupts::terminated()) {
    for (const auto& [sequence, item] : ring.after(seen, followTurn)) {
      seen = sequence;
      if (session.json) {
        Reply reply;
        reply.data[member] = nlohmann::json::array({json(sequence, item)});
        writeJson(session.out, command, {"-f"}, reply);
      } else {
        session.out << line(item) << std::flush;
      }
    }
  }
  // The terminal echoed ^C on the line of the next record.
  if (::isatty(STDOUT_FILENO) == 1) {
    session.out << std::endl;
  }
}

} // namespace

Reply showLog(Session& session, const Arguments& arguments) {
  std::size_t count = defaultRecords;
  bool following = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (arguments[index] == "-f") {
      following = true;
    } else if (arguments[index] == "-n" && index + 1 < arguments.size()) {
      const std::string& number = arguments[++index];
      if (number.empty() || number.size() > 6 ||
          number.find_first_not_of("0123456789") != std::string::npos) {
        return failure(misused, "log -n takes a count from 0 to 999999, not '" + number + "'");
      }
      count = std::stoul(number);
    } else {
      return failure(misused, "log takes [-n N] [-f], not '" + arguments[index] + "'");
    }
  }
  const auto& ring = session.log.ring();
  Reply reply;
  reply.data["log"] = nlohmann::json::array();
  std::uint64_t seen = 0;
  for (const auto& [sequence, record] : ring.last(count)) {
    reply.text += recordLine(record);
    reply.data["log"].push_back(recordJson(sequence, record));
    seen = sequence;
  }
  if (following) {
    seen = std::max(seen, ring.lastSequence());
    if (session.json) {
      writeJson(session.out, "log", arguments, reply);
    } else {
      writeText(session.out, session.err, reply, session.style);
    }
    follow(session, ring, seen, "log", "log", &recordLine, &recordJson);
    Reply ended;
    ended.data["log"] = nlohmann::json::array();
    ended.data["followed"] = true;
    return ended;
  }
  return reply;
}

Reply showEvents(Session& session, const Arguments& arguments) {
  if (!arguments.empty() && arguments.front() != "-f") {
    return failure(misused, "events takes [-f], not '" + arguments.front() + "'");
  }
  if (session.events == nullptr) {
    return failure(
        failed,
        "events come from the watcher and the follower: run the shell with --watch, --console or --follow");
  }
  const auto eventJson = [](std::uint64_t, const us::WatchEvent& event) {
    return nlohmann::json::parse(us::toJson(event));
  };
  const auto eventLine = [](const us::WatchEvent& event) { return us::toText(event) + "\n"; };
  Reply reply;
  reply.data["events"] = nlohmann::json::array();
  std::uint64_t seen = 0;
  for (const auto& [sequence, event] : session.events->last(SIZE_MAX)) {
    reply.text += eventLine(event);
    reply.data["events"].push_back(eventJson(sequence, event));
    seen = sequence;
  }
  if (!arguments.empty()) {
    seen = std::max(seen, session.events->lastSequence());
    if (session.json) {
      writeJson(session.out, "events", arguments, reply);
    } else {
      writeText(session.out, session.err, reply, session.style);
    }
    follow(session, *session.events, seen, "events", "events", eventLine, eventJson);
    Reply ended;
    ended.data["events"] = nlohmann::json::array();
    ended.data["followed"] = true;
    return ended;
  }
  return reply;
}

Reply showHelp(Session&, const Arguments& arguments) {
  Reply reply;
  reply.data["commands"] = nlohmann::json::array();
  if (!arguments.empty() && findCommand(arguments.front()) == nullptr) {
    return failure(misused, "no command '" + arguments.front() + "'; 'help' lists the commands");
  }
  reply.table.headers = {"COMMAND", "ARGUMENTS", "WHAT IT DOES"};
  for (const auto& command : commands()) {
    if (!arguments.empty() && command.name != arguments.front()) {
      continue;
    }
    reply.table.rows.push_back(
        {std::string(command.name), std::string(command.arguments), std::string(command.help)});
    reply.data["commands"].push_back(
        {{"name", command.name}, {"arguments", command.arguments}, {"help", command.help}});
  }
  return reply;
}

Reply quitShell(Session& session, const Arguments&) {
  session.quit = true;
  return Reply{};
}

} // namespace example_host::shell
