#pragma once

#include "cppmicroservices/ServiceReference.h"
#include "cppmicroservices/cm/ConfigurationAdmin.hpp"

#include <string>
#include <utility>

namespace cppmicroservices::service::cm {

enum class ConfigurationEventType {
  CM_UPDATED = 1, ///< a configuration's properties were stored
  CM_DELETED = 2  ///< a configuration was removed
};

/// What a ConfigurationListener hears: which ConfigurationAdmin, what happened, to which pid.
class ConfigurationEvent {
public:
  ConfigurationEvent(ServiceReference<ConfigurationAdmin> configAdmin, const ConfigurationEventType type,
                     std::string factoryPid, std::string pid)
      : configAdmin_(std::move(configAdmin)), type_(type), factoryPid_(std::move(factoryPid)),
        pid_(std::move(pid)) {}

  const ServiceReference<ConfigurationAdmin>& getReference() const noexcept { return configAdmin_; }
  const std::string& getPid() const noexcept { return pid_; }
  const std::string& getFactoryPid() const noexcept { return factoryPid_; }
  ConfigurationEventType getType() const noexcept { return type_; }

private:
  ServiceReference<ConfigurationAdmin> configAdmin_;
  ConfigurationEventType type_;
  std::string factoryPid_;
  std::string pid_;
};

/// A service told of every configuration update and removal, on ConfigurationAdmin's thread.
class ConfigurationListener {
public:
  virtual ~ConfigurationListener() noexcept = default;
  virtual void configurationEvent(const ConfigurationEvent& event) = 0;
};

} // namespace cppmicroservices::service::cm
