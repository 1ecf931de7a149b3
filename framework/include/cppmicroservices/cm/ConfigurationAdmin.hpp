#pragma once

#include "cppmicroservices/cm/Configuration.hpp"

#include <memory>
#include <string>
#include <vector>

namespace cppmicroservices::service::cm {

/// The service that keeps configurations by pid and hands them to the ManagedService and
/// ManagedServiceFactory services registered with a matching "service.pid".
class ConfigurationAdmin {
public:
  virtual ~ConfigurationAdmin() noexcept = default;

  /// The configuration of `pid`, made (empty, change count 0) when there is none. A pid with a
  /// '~' belongs to the factory pid before it.
  virtual std::shared_ptr<Configuration> GetConfiguration(const std::string& pid) = 0;
  /// A new configuration of the factory, under a pid "<factoryPid>~<generated name>".
  virtual std::shared_ptr<Configuration> CreateFactoryConfiguration(const std::string& factoryPid) = 0;
  /// GetConfiguration("<factoryPid>~<instanceName>").
  virtual std::shared_ptr<Configuration> GetFactoryConfiguration(const std::string& factoryPid,
                                                                 const std::string& instanceName) = 0;
  /// The configurations updated at least once whose properties, with "pid" added, match the
  /// LDAP filter (every one for an empty filter). An invalid filter throws std::invalid_argument.
  virtual std::vector<std::shared_ptr<Configuration>> ListConfigurations(const std::string& filter = {}) = 0;
};

} // namespace cppmicroservices::service::cm
