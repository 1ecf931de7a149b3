#pragma once

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/bundle_actions.h>
#include <relay/us_container/export.h>

#include <cppmicroservices/AnyMap.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace relay::us_container {

/// One configuration that the framework's ConfigurationAdmin service holds.
struct ConfigurationRecord {
  std::string pid;
  std::string factoryPid; ///< empty for a configuration that no factory owns
  cppmicroservices::AnyMap properties{cppmicroservices::AnyMap::ORDERED_MAP};
};

/// Whether the container's framework has a ConfigurationAdmin service now. False as well when
/// this build has no ConfigurationAdmin interface.
RELAY_US_CONTAINER_EXPORT bool configurationAdminAvailable(const MicroServicesContainer& container);

/// The configurations of the framework's ConfigurationAdmin, by pid; none when there is no such
/// service. Reads the service alone: it never waits for the container's serial path.
RELAY_US_CONTAINER_EXPORT std::optional<std::vector<ConfigurationRecord>>
listConfigurations(const MicroServicesContainer& container);

/// The configuration as one compact JSON object: "pid", "factoryPid" (for a factory's
/// configuration) and "properties", each value as JSON of its own kind (see the snapshot's values).
RELAY_US_CONTAINER_EXPORT std::string toJson(const ConfigurationRecord& record);

/// Sets properties of the configuration `pid` (a factory configuration as FACTORYPID~NAME), the
/// others kept, as a configuration file of the watched folder would: each value is JSON text
/// (`5`, `true`, `[1,2]`, `{"a":1}`, `"text"`), any other text a string, converted as the files'
/// values are. A value that cannot be converted refuses the whole call; nothing is applied then.
/// Runs on the container's serial path.
RELAY_US_CONTAINER_EXPORT ActionOutcome
setConfiguration(MicroServicesContainer& container, const std::string& pid,
                 const std::vector<std::pair<std::string, std::string>>& assignments);

/// Removes the configuration `pid`; fails when there is none. Runs on the container's serial path.
RELAY_US_CONTAINER_EXPORT ActionOutcome deleteConfiguration(MicroServicesContainer& container,
                                                            const std::string& pid);

} // namespace relay::us_container
