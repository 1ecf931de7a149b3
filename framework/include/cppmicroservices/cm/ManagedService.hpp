#pragma once

#include "cppmicroservices/AnyMap.h"

namespace cppmicroservices::service::cm {

/// A service registered with a "service.pid" that ConfigurationAdmin keeps told of that pid's
/// configuration: on registration (when it has been updated), on each update, and with empty
/// properties when it is removed. Called on ConfigurationAdmin's thread.
class ManagedService {
public:
  virtual ~ManagedService() noexcept = default;

  /// May throw ConfigurationException to say which property it cannot take.
  virtual void Updated(const AnyMap& properties) = 0;
};

} // namespace cppmicroservices::service::cm
