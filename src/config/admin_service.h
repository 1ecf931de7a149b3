#pragma once

#include <relay/us_container/configurations.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ListenerToken.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace relay::us_container::detail {

/// Where a configuration goes: a pid of its own, or a factory's configuration of an instance name.
struct ConfigurationTarget {
  std::string pid;        ///< empty for a factory configuration
  std::string factoryPid; ///< empty for a plain one
  std::string instance;
};

/// The framework's ConfigurationAdmin service, looked up afresh for each use (it comes and goes with
/// its bundle). Each call that changes a configuration throws std::runtime_error when there is no
/// such service, and passes on what the service throws.
class AdminService {
public:
  /// Whether this build knows the ConfigurationAdmin interface at all.
  static bool known() noexcept;
  /// The service id of the ConfigurationAdmin service there is now; 0 when there is none.
  static long currentId(const cppmicroservices::BundleContext& context);
  /// Gives `properties` to the target's configuration (made when there is none yet); returns its pid.
  static std::string update(cppmicroservices::BundleContext context, const ConfigurationTarget& target,
                            const cppmicroservices::AnyMap& properties);
  /// Removes the configuration `pid`; false when there is none.
  static bool remove(cppmicroservices::BundleContext context, const std::string& pid);
  /// Every configuration, by pid; none when there is no service.
  static std::optional<std::vector<ConfigurationRecord>> list(cppmicroservices::BundleContext context);
  /// Calls `appeared` whenever a ConfigurationAdmin service is registered, until the token is
  /// removed; an invalid token when this build knows no such interface.
  static cppmicroservices::ListenerToken listen(cppmicroservices::BundleContext context,
                                                std::function<void()> appeared);
};

} // namespace relay::us_container::detail
