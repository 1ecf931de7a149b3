#pragma once

#include "configuration_admin/dispatcher.h"

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/cm/Configuration.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace cppmicroservices::cmadmin {

class Admin;

/// A configuration as Admin keeps it. Its own lock guards its properties; Admin's lock, where
/// both are taken, is taken first.
class ConfigurationEntry final : public service::cm::Configuration {
public:
  ConfigurationEntry(std::weak_ptr<Admin> admin, std::string pid, std::string factoryPid,
                     unsigned long instance);

  std::string GetPid() const override;
  std::string GetFactoryPid() const override;
  AnyMap GetProperties() const override;
  unsigned long GetChangeCount() const override;
  std::shared_ptr<ThreadpoolSafeFuture> SafeUpdate(AnyMap properties) override;
  std::shared_future<void> Update(AnyMap properties) override;
  std::pair<bool, std::shared_ptr<ThreadpoolSafeFuture>> SafeUpdateIfDifferent(AnyMap properties) override;
  std::pair<bool, std::shared_future<void>> UpdateIfDifferent(AnyMap properties) override;
  std::shared_ptr<ThreadpoolSafeFuture> SafeRemove() override;
  std::shared_future<void> Remove() override;
  unsigned long GetInstanceCount() override;

  /// The properties and change count together, for Admin; the count is 0 when never updated.
  std::pair<AnyMap, unsigned long> state() const;
  /// Marks the entry removed; throws std::runtime_error when it was already.
  void markRemoved();
  /// Stores properties that differ from the current ones without telling anyone, for Admin:
  /// the new change count, or 0 when they were the same.
  unsigned long replaceIfDifferent(AnyMap properties);
  const std::string& pid() const noexcept { return pid_; }

private:
  // The job that tells the consumers, and whether the properties changed.
  std::pair<bool, std::shared_ptr<ThreadpoolSafeFuture>> store(AnyMap properties, bool onlyIfDifferent);
  void requireLive() const;

  const std::weak_ptr<Admin> admin_;
  const std::string pid_;
  const std::string factoryPid_;
  const unsigned long instance_;
  mutable std::mutex mutex_;
  AnyMap properties_{AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS};
  unsigned long changeCount_ = 0;
  bool removed_ = false;
};

} // namespace cppmicroservices::cmadmin
