#pragma once

#include "cppmicroservices/AnyMap.h"

#include <string>

namespace cppmicroservices::service::cm {

/// A service registered with a "service.pid" that names a factory pid: ConfigurationAdmin tells
/// it of each configuration "<factory pid>~<name>" as it is updated and removed. Called on
/// ConfigurationAdmin's thread.
class ManagedServiceFactory {
public:
  virtual ~ManagedServiceFactory() noexcept = default;

  virtual void Updated(const std::string& pid, const AnyMap& properties) = 0;
  virtual void Removed(const std::string& pid) = 0;
};

} // namespace cppmicroservices::service::cm
