#include "shell/commands.h"

#include <relay/us_container/configurations.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace example_host::shell {

namespace us = relay::us_container;

namespace {

const char* const usage = "config takes list, show PID, set PID KEY=VALUE..., or delete PID";
const char* const noAdmin = "no ConfigurationAdmin service is registered (start its bundle with the host, as "
                            "--framework-bundle does)";

nlohmann::json documentOf(const us::ConfigurationRecord& record) {
  return nlohmann::json::parse(us::toJson(record));
}

std::optional<us::ConfigurationRecord> recordNamed(const std::vector<us::ConfigurationRecord>& records,
                                                   const std::string& pid) {
  const auto found = std::find_if(records.begin(), records.end(),
                                  [&](const us::ConfigurationRecord& record) { return record.pid == pid; });
  if (found == records.end()) {
    return std::nullopt;
  }
  return *found;
}

Reply listConfigurations(Session& session) {
  const auto records = us::listConfigurations(session.container);
  if (!records) {
    return failure(failed, noAdmin);
  }
  Reply reply;
  reply.table.headers = {"PID", "FACTORY", "PROPERTIES"};
  reply.data["configurations"] = nlohmann::json::array();
  for (const auto& record : *records) {
    auto document = documentOf(record);
    reply.table.rows.push_back(
        {record.pid, record.factoryPid.empty() ? "-" : record.factoryPid, jsonText(document["properties"])});
    reply.data["configurations"].push_back(std::move(document));
  }
  return reply;
}

Reply showConfiguration(Session& session, const std::string& pid) {
  const auto records = us::listConfigurations(session.container);
  if (!records) {
    return failure(failed, noAdmin);
  }
  const auto record = recordNamed(*records, pid);
  if (!record) {
    return failure(failed, "no configuration " + pid + "; 'config list' lists them");
  }
  Reply reply;
  auto document = documentOf(*record);
  reply.table.headers = {"KEY", "VALUE"};
  for (const auto& [key, value] : document["properties"].items()) {
    reply.table.rows.push_back({key, jsonText(value)});
  }
  reply.data["configuration"] = std::move(document);
  return reply;
}

Reply setConfiguration(Session& session, const std::string& pid, const Arguments& assignments) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& assignment : assignments) {
    const auto equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      return failure(misused,
                     "'" + assignment + "' is no KEY=VALUE; VALUE is JSON (5, true, [1,2], \"x\") or text");
    }
    values.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
  }
  const auto outcome = us::setConfiguration(session.container, pid, values);
  if (!outcome.ok) {
    return failure(failed, outcome.reason);
  }
  Reply reply = showConfiguration(session, pid);
  reply.text = pid + " is set\n";
  reply.table = {};
  return reply;
}

Reply deleteConfiguration(Session& session, const std::string& pid) {
  const auto outcome = us::deleteConfiguration(session.container, pid);
  if (!outcome.ok) {
    return failure(failed, outcome.reason);
  }
  Reply reply;
  reply.text = pid + " is deleted\n";
  return reply;
}

// A change is told on the container's channel, as the shell's other changes are.
Reply told(Session& session, const Arguments& arguments, Reply reply) {
  session.channel.write(bedrock::log::severity::info, [&](auto& out) {
    out << "Shell: config";
    for (const auto& word : arguments) {
      out << " " << word;
    }
    out << (reply.status == done ? ": done" : ": failed: " + reply.reason);
  });
  return reply;
}

} // namespace

Reply configure(Session& session, const Arguments& arguments) {
  const std::string& what = arguments.front();
  if (what == "list" && arguments.size() == 1) {
    return listConfigurations(session);
  }
  if (what == "show" && arguments.size() == 2) {
    return showConfiguration(session, arguments[1]);
  }
  if (what == "set" && arguments.size() >= 3) {
    return told(session, arguments,
                setConfiguration(session, arguments[1], Arguments(arguments.begin() + 2, arguments.end())));
  }
  if (what == "delete" && arguments.size() == 2) {
    return told(session, arguments, deleteConfiguration(session, arguments[1]));
  }
  return failure(misused, usage);
}

} // namespace example_host::shell
