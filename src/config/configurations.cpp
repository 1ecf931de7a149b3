#include <relay/us_container/configurations.h>

#include "actions/action_turn.h"
#include "config/admin_service.h"
#include "config/config_values.h"
#include "core/container_access.h"
#include "core/log.h"
#include "inspection/any_json.h"
#include "text/json_output.h"

#include <bedrock/log.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace relay::us_container {

namespace {

// JSON text as its value, any other text as a string, so that `name=relay` needs no quotes.
nlohmann::json valueOfText(const std::string& text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    return text;
  }
  return parsed;
}

std::optional<ConfigurationRecord> recordOf(const MicroServicesContainer& container, const std::string& pid) {
  const auto records = listConfigurations(container);
  if (!records) {
    return std::nullopt;
  }
  const auto found = std::find_if(records->begin(), records->end(),
                                  [&](const ConfigurationRecord& record) { return record.pid == pid; });
  if (found == records->end()) {
    return std::nullopt;
  }
  return *found;
}

// PID, or FACTORYPID~NAME for a factory's configuration, as the files name them.
detail::ConfigurationTarget targetOfPid(const std::string& pid) {
  const auto tilde = pid.find('~');
  if (tilde == std::string::npos || tilde == 0 || tilde + 1 == pid.size()) {
    return {pid, {}, {}};
  }
  return {{}, pid.substr(0, tilde), pid.substr(tilde + 1)};
}

} // namespace

std::string toJson(const ConfigurationRecord& record) {
  nlohmann::json document{{"pid", record.pid}};
  if (!record.factoryPid.empty()) {
    document["factoryPid"] = record.factoryPid;
  }
  nlohmann::json properties = nlohmann::json::object();
  for (const auto& [key, value] : record.properties) {
    properties[key] = detail::toJsonValue(value);
  }
  document["properties"] = std::move(properties);
  return detail::jsonOutputText(std::move(document), -1);
}

bool configurationAdminAvailable(const MicroServicesContainer& container) {
  return detail::AdminService::currentId(detail::ContainerAccess::context(container)) != 0;
}

std::optional<std::vector<ConfigurationRecord>> listConfigurations(const MicroServicesContainer& container) {
  return detail::AdminService::list(detail::ContainerAccess::context(container));
}

ActionOutcome setConfiguration(MicroServicesContainer& container, const std::string& pid,
                               const std::vector<std::pair<std::string, std::string>>& assignments) {
  if (pid.empty()) {
    return {false, "a configuration's pid is not empty"};
  }
  if (assignments.empty()) {
    return {false, "give at least one KEY=VALUE"};
  }
  return detail::inTurn(container, [&](detail::ContainerUniqueLock&) -> ActionOutcome {
    if (!configurationAdminAvailable(container)) {
      return {false, "no ConfigurationAdmin service is registered"};
    }
    // The properties it has, the given ones set over them, all converted before anything is given.
    nlohmann::json properties = nlohmann::json::object();
    if (const auto record = recordOf(container, pid)) {
      for (const auto& [key, value] : record->properties) {
        properties[key] = nlohmann::json::parse(value.ToJSON(), nullptr, false);
      }
    }
    for (const auto& [key, text] : assignments) {
      if (key.empty()) {
        return {false, "a key is not empty"};
      }
      // Keys are compared without case, as the configuration compares them.
      for (auto existing = properties.begin(); existing != properties.end(); ++existing) {
        if (existing.key() != key &&
            std::equal(existing.key().begin(), existing.key().end(), key.begin(), key.end(),
                       [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); })) {
          properties.erase(existing);
          break;
        }
      }
      properties[key] = valueOfText(text);
    }
    auto converted = detail::propertiesFrom(properties);
    if (auto* reason = std::get_if<std::string>(&converted)) {
      return {false, *reason};
    }
    const std::string applied =
        detail::AdminService::update(detail::ContainerAccess::context(container), targetOfPid(pid),
                                     std::get<cppmicroservices::AnyMap>(converted));
    detail::log(bedrock::log::severity::info, "Set configuration ", applied);
    return {true, {}};
  });
}

ActionOutcome deleteConfiguration(MicroServicesContainer& container, const std::string& pid) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock&) -> ActionOutcome {
    if (!configurationAdminAvailable(container)) {
      return {false, "no ConfigurationAdmin service is registered"};
    }
    if (!detail::AdminService::remove(detail::ContainerAccess::context(container), pid)) {
      return {false, "no configuration " + pid};
    }
    detail::log(bedrock::log::severity::info, "Deleted configuration ", pid);
    return {true, {}};
  });
}

} // namespace relay::us_container
