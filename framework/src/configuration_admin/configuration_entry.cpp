#include "configuration_admin/configuration_entry.h"

#include "configuration_admin/admin.h"

#include <stdexcept>

namespace cppmicroservices::cmadmin {

ConfigurationEntry::ConfigurationEntry(std::weak_ptr<Admin> admin, std::string pid, std::string factoryPid,
                                       unsigned long instance)
    : admin_(std::move(admin)), pid_(std::move(pid)), factoryPid_(std::move(factoryPid)),
      instance_(instance) {}

void ConfigurationEntry::requireLive() const {
  if (removed_) {
    throw std::runtime_error("The Configuration " + pid_ + " has been removed");
  }
}

std::string ConfigurationEntry::GetPid() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  requireLive();
  return pid_;
}

std::string ConfigurationEntry::GetFactoryPid() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  requireLive();
  return factoryPid_;
}

AnyMap ConfigurationEntry::GetProperties() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  requireLive();
  return properties_;
}

unsigned long ConfigurationEntry::GetChangeCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  requireLive();
  return changeCount_;
}

std::pair<bool, std::shared_ptr<ThreadpoolSafeFuture>> ConfigurationEntry::store(AnyMap properties,
                                                                                 bool onlyIfDifferent) {
  unsigned long changeCount = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    requireLive();
    if (onlyIfDifferent && properties_ == properties) {
      return {false, Admin::finished()};
    }
    properties_ = properties;
    changeCount = ++changeCount_;
  }
  if (const auto admin = admin_.lock()) {
    return {true, admin->updated(*this, changeCount, std::move(properties))};
  }
  return {true, Admin::finished()};
}

std::shared_ptr<ThreadpoolSafeFuture> ConfigurationEntry::SafeUpdate(AnyMap properties) {
  return store(std::move(properties), false).second;
}

std::shared_future<void> ConfigurationEntry::Update(AnyMap properties) {
  return Admin::futureOf(*SafeUpdate(std::move(properties)));
}

std::pair<bool, std::shared_ptr<ThreadpoolSafeFuture>>
ConfigurationEntry::SafeUpdateIfDifferent(AnyMap properties) {
  return store(std::move(properties), true);
}

std::pair<bool, std::shared_future<void>> ConfigurationEntry::UpdateIfDifferent(AnyMap properties) {
  const auto result = store(std::move(properties), true);
  return {result.first, Admin::futureOf(*result.second)};
}

std::shared_ptr<ThreadpoolSafeFuture> ConfigurationEntry::SafeRemove() {
  if (const auto admin = admin_.lock()) {
    return admin->remove(*this);
  }
  markRemoved();
  return Admin::finished();
}

std::shared_future<void> ConfigurationEntry::Remove() {
  return Admin::futureOf(*SafeRemove());
}

unsigned long ConfigurationEntry::GetInstanceCount() {
  return instance_;
}

std::pair<AnyMap, unsigned long> ConfigurationEntry::state() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return {properties_, changeCount_};
}

void ConfigurationEntry::markRemoved() {
  const std::lock_guard<std::mutex> lock(mutex_);
  requireLive();
  removed_ = true;
}

unsigned long ConfigurationEntry::replaceIfDifferent(AnyMap properties) {
  const std::lock_guard<std::mutex> lock(mutex_);
  requireLive();
  if (changeCount_ != 0 && properties_ == properties) {
    return 0;
  }
  properties_ = std::move(properties);
  return ++changeCount_;
}

} // namespace cppmicroservices::cmadmin
