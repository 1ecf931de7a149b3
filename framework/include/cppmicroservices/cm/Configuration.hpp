#pragma once

#include "cppmicroservices/AnyMap.h"
#include "cppmicroservices/ThreadpoolSafeFuture.h"

#include <future>
#include <memory>
#include <string>
#include <utility>

namespace cppmicroservices::service::cm {

/// One configuration held by ConfigurationAdmin: a pid (for a factory configuration
/// "<factory pid>~<name>"), its properties and a count of its updates. Every member but
/// GetInstanceCount throws std::runtime_error once the configuration has been removed.
class Configuration {
public:
  virtual ~Configuration() noexcept = default;

  virtual std::string GetPid() const = 0;
  /// The factory pid, empty for a configuration of no factory.
  virtual std::string GetFactoryPid() const = 0;
  /// A copy of the properties.
  virtual AnyMap GetProperties() const = 0;
  /// Grows by one with each update that stored properties; 0 for a configuration never updated.
  virtual unsigned long GetChangeCount() const = 0;

  /// Replaces the properties (empty ones too: the configuration stays) and tells the
  /// ManagedService or ManagedServiceFactory of its pid, on ConfigurationAdmin's thread. The
  /// future may be waited for on that thread as well.
  virtual std::shared_ptr<ThreadpoolSafeFuture>
  SafeUpdate(AnyMap properties = AnyMap{AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS}) = 0;
  /// As SafeUpdate; the future must not be waited for on ConfigurationAdmin's thread.
  virtual std::shared_future<void> Update(AnyMap properties = AnyMap{
                                              AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS}) = 0;

  /// As SafeUpdate when the properties differ from the current ones (first: true); otherwise
  /// nothing changes and nobody is told (first: false).
  virtual std::pair<bool, std::shared_ptr<ThreadpoolSafeFuture>>
  SafeUpdateIfDifferent(AnyMap properties = AnyMap{AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS}) = 0;
  virtual std::pair<bool, std::shared_future<void>>
  UpdateIfDifferent(AnyMap properties = AnyMap{AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS}) = 0;

  /// Removes the configuration: a ManagedService of its pid is updated with empty properties, a
  /// ManagedServiceFactory told Removed(pid). A second Remove throws std::runtime_error.
  virtual std::shared_ptr<ThreadpoolSafeFuture> SafeRemove() = 0;
  virtual std::shared_future<void> Remove() = 0;

  /// How many configurations of this pid ConfigurationAdmin has made, this one included.
  virtual unsigned long GetInstanceCount() = 0;
};

} // namespace cppmicroservices::service::cm
