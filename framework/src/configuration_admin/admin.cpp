#include "configuration_admin/admin.h"

#include <cppmicroservices/Constants.h>
#include <cppmicroservices/LDAPFilter.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace cppmicroservices::cmadmin {

namespace {

using service::cm::ConfigurationEvent;
using service::cm::ConfigurationEventType;
using service::cm::ConfigurationListener;
using service::cm::ManagedService;
using service::cm::ManagedServiceFactory;

std::string factoryPidOf(const std::string& pid) {
  const auto tilde = pid.find('~');
  return tilde == std::string::npos ? std::string() : pid.substr(0, tilde);
}

std::string textOf(const Any& value) {
  const auto* text = any_cast<std::string>(&value);
  return text ? *text : std::string();
}

std::string textAt(const Any& value, const std::string& key) {
  const auto* map = any_cast<AnyMap>(&value);
  return map ? textOf(map->AtCompoundKey(key, Any())) : std::string();
}

// The pid a consumer is registered for: "service.pid" as a nested map or a flat key, else the
// component name that Declarative Services gives its services.
template <class S> std::string pidOf(const ServiceReference<S>& reference) {
  for (const auto& pid :
       {textAt(reference.GetProperty("service"), "pid"), textAt(reference.GetProperty("component"), "name"),
        textOf(reference.GetProperty("service.pid")), textOf(reference.GetProperty("component.name"))}) {
    if (!pid.empty()) {
      return pid;
    }
  }
  return {};
}

// A consumer's failure is its own: the others are still told, and the caller's future is not
// failed by it.
template <class Call> void guarded(Call&& call) {
  try {
    call();
  } catch (...) {
  }
}

} // namespace

Admin::Admin(BundleContext context) : context_(std::move(context)) {}

Admin::~Admin() {
  try {
    context_.RemoveListener(std::move(bundleListener_));
  } catch (...) {
    // The bundle's context is gone, and its listeners with it.
  }
  // The trackers call back into this object as they close, so they go while it is whole.
  listeners_.reset();
  factories_.reset();
  services_.reset();
}

void Admin::open() {
  services_ = std::make_unique<ServiceTracker<ManagedService, Consumer>>(context_, &serviceCustomizer_);
  factories_ =
      std::make_unique<ServiceTracker<ManagedServiceFactory, Consumer>>(context_, &factoryCustomizer_);
  listeners_ = std::make_unique<ServiceTracker<ConfigurationListener>>(context_);
  services_->Open();
  factories_->Open();
  listeners_->Open();
  bundleListener_ = context_.AddBundleListener([this](const BundleEvent& event) { bundleChanged(event); });
  for (const auto& bundle : context_.GetBundles()) {
    if (bundle.GetState() == Bundle::STATE_ACTIVE && bundle != context_.GetBundle()) {
      addDeclared(bundle);
    }
  }
}

void Admin::bundleChanged(const BundleEvent& event) {
  const auto bundle = event.GetBundle();
  if (bundle == context_.GetBundle()) {
    return;
  }
  if (event.GetType() == BundleEvent::BUNDLE_STARTED) {
    addDeclared(bundle);
  } else if (event.GetType() == BundleEvent::BUNDLE_STOPPING) {
    removeDeclared(bundle);
  }
}

void Admin::addDeclared(const Bundle& bundle) {
  // {"cm": {"version": 1, "configurations": [{"pid": ..., "properties": {...}}, ...]}}; a
  // manifest not of that form declares nothing, an entry not of it is passed over.
  const auto& headers = bundle.GetHeaders();
  const auto cm = headers.find("cm");
  if (cm == headers.end()) {
    return;
  }
  const auto* declaration = any_cast<AnyMap>(&cm->second);
  if (!declaration || declaration->count("version") == 0 || declaration->count("configurations") == 0) {
    return;
  }
  const auto* version = any_cast<int>(&declaration->at("version"));
  const auto* entries = any_cast<std::vector<Any>>(&declaration->at("configurations"));
  if (!version || *version != 1 || !entries) {
    return;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!active_ || declared_.count(bundle.GetBundleId()) != 0) {
    return;
  }
  auto& taken = declared_[bundle.GetBundleId()];
  for (const auto& item : *entries) {
    const auto* fields = any_cast<AnyMap>(&item);
    if (!fields || fields->count("pid") == 0 || fields->count("properties") == 0) {
      continue;
    }
    const auto* pid = any_cast<std::string>(&fields->at("pid"));
    const auto* properties = any_cast<AnyMap>(&fields->at("properties"));
    if (!pid || !properties) {
      continue;
    }
    const auto found = configurations_.find(*pid);
    const auto entry = found != configurations_.end() ? found->second : makeEntry(*pid);
    const auto changeCount = entry->replaceIfDifferent(*properties);
    taken.push_back(Declared{*pid, changeCount, entry});
    if (changeCount != 0) {
      post(Notice{*pid, changeCount, false, *properties});
    }
  }
}

void Admin::removeDeclared(const Bundle& bundle) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = declared_.find(bundle.GetBundleId());
  if (found == declared_.end()) {
    return;
  }
  // Only what is as the bundle left it goes: a configuration updated since is someone else's.
  for (const auto& declared : found->second) {
    const auto entry = declared.entry.lock();
    const auto current = configurations_.find(declared.pid);
    if (entry && current != configurations_.end() && current->second == entry &&
        entry->state().second == declared.changeCount) {
      removeEntry(*entry);
    }
  }
  declared_.erase(found);
}

void Admin::setReference(ServiceReference<service::cm::ConfigurationAdmin> self) {
  const std::lock_guard<std::mutex> lock(mutex_);
  self_ = std::move(self);
}

std::shared_ptr<ThreadpoolSafeFuture> Admin::finished() {
  return std::make_shared<JobFuture>(Job::done(), std::thread::id());
}

std::shared_future<void> Admin::futureOf(const ThreadpoolSafeFuture& future) {
  return dynamic_cast<const JobFuture&>(future).sharedFuture();
}

std::string Admin::instanceName() {
  static constexpr char characters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(characters) - 2);
  std::string name(6, '0');
  for (auto& character : name) {
    character = characters[pick(random_)];
  }
  return name;
}

std::shared_ptr<ConfigurationEntry> Admin::makeEntry(const std::string& pid) {
  auto factoryPid = factoryPidOf(pid);
  if (!factoryPid.empty()) {
    factoryInstances_[factoryPid].insert(pid);
  }
  auto entry = std::make_shared<ConfigurationEntry>(weak_from_this(), pid, std::move(factoryPid),
                                                    ++instanceCounts_[pid]);
  configurations_[pid] = entry;
  return entry;
}

std::shared_ptr<service::cm::Configuration> Admin::GetConfiguration(const std::string& pid) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = configurations_.find(pid);
  return found != configurations_.end() ? found->second : makeEntry(pid);
}

std::shared_ptr<service::cm::Configuration> Admin::CreateFactoryConfiguration(const std::string& factoryPid) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string pid;
  do {
    pid = factoryPid + "~" + instanceName();
  } while (configurations_.count(pid) != 0);
  return makeEntry(pid);
}

std::shared_ptr<service::cm::Configuration> Admin::GetFactoryConfiguration(const std::string& factoryPid,
                                                                           const std::string& instanceName) {
  return GetConfiguration(factoryPid + "~" + instanceName);
}

std::vector<std::shared_ptr<service::cm::Configuration>>
Admin::ListConfigurations(const std::string& filter) {
  std::unique_ptr<LDAPFilter> ldap;
  if (!filter.empty()) {
    ldap = std::make_unique<LDAPFilter>(filter);
  }
  std::vector<std::shared_ptr<service::cm::Configuration>> result;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [pid, entry] : configurations_) {
    auto [properties, changeCount] = entry->state();
    if (changeCount == 0) {
      continue;
    }
    properties["pid"] = pid;
    if (!ldap || ldap->Match(properties)) {
      result.push_back(entry);
    }
  }
  return result;
}

std::shared_ptr<ThreadpoolSafeFuture> Admin::post(Notice notice) {
  // Expects mutex_ held, so that notices are queued in the order their changes were made.
  if (!active_) {
    return finished();
  }
  auto job = dispatcher_.post([weak = weak_from_this(), notice = std::move(notice)] {
    if (const auto admin = weak.lock()) {
      admin->deliver(notice);
    }
  });
  return dispatcher_.futureOf(std::move(job));
}

std::shared_ptr<ThreadpoolSafeFuture> Admin::updated(const ConfigurationEntry& entry,
                                                     unsigned long changeCount, AnyMap properties) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = configurations_.find(entry.pid());
  if (found == configurations_.end() || found->second.get() != &entry) {
    return finished();
  }
  return post(Notice{entry.pid(), changeCount, false, std::move(properties)});
}

std::shared_ptr<ThreadpoolSafeFuture> Admin::remove(ConfigurationEntry& entry) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return removeEntry(entry);
}

std::shared_ptr<ThreadpoolSafeFuture> Admin::removeEntry(ConfigurationEntry& entry) {
  entry.markRemoved();
  const auto found = configurations_.find(entry.pid());
  if (found == configurations_.end() || found->second.get() != &entry) {
    return finished();
  }
  configurations_.erase(found);
  const auto factoryPid = factoryPidOf(entry.pid());
  if (const auto instances = factoryInstances_.find(factoryPid); instances != factoryInstances_.end()) {
    instances->second.erase(entry.pid());
    if (instances->second.empty()) {
      factoryInstances_.erase(instances);
    }
  }
  // A configuration nobody was ever told of goes without a word.
  if (entry.state().second == 0) {
    return finished();
  }
  return post(Notice{entry.pid(), 0, true, AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS)});
}

void Admin::deliver(const Notice& notice) {
  const auto factoryPid = factoryPidOf(notice.pid);
  std::vector<std::shared_ptr<Consumer>> told;
  ServiceReference<service::cm::ConfigurationAdmin> self;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    self = self_;
    for (const auto& consumer : consumers_) {
      const auto& wanted = consumer->factory ? factoryPid : notice.pid;
      if (wanted.empty() || consumer->pid != wanted) {
        continue;
      }
      if (notice.removed) {
        consumer->delivered.erase(notice.pid);
        told.push_back(consumer);
      } else if (auto& last = consumer->delivered[notice.pid]; last < notice.changeCount) {
        last = notice.changeCount;
        told.push_back(consumer);
      }
    }
  }
  const ConfigurationEvent event(
      self, notice.removed ? ConfigurationEventType::CM_DELETED : ConfigurationEventType::CM_UPDATED,
      factoryPid, notice.pid);
  for (const auto& listener : listeners_->GetServices()) {
    guarded([&] { listener->configurationEvent(event); });
  }
  for (const auto& consumer : told) {
    guarded([&] {
      if (consumer->service) {
        consumer->service->Updated(notice.properties);
      } else if (notice.removed) {
        consumer->factory->Removed(notice.pid);
      } else {
        consumer->factory->Updated(notice.pid, notice.properties);
      }
    });
  }
}

std::shared_ptr<Consumer> Admin::addConsumer(const ServiceReference<ManagedService>& reference) {
  auto pid = pidOf(reference);
  if (pid.empty()) {
    return nullptr;
  }
  auto service = context_.GetService(reference);
  if (!service) {
    return nullptr;
  }
  auto consumer = std::make_shared<Consumer>(Consumer{std::move(pid), std::move(service), nullptr, {}});
  const std::lock_guard<std::mutex> lock(mutex_);
  consumers_.push_back(consumer);
  const auto found = configurations_.find(consumer->pid);
  if (found == configurations_.end()) {
    return consumer;
  }
  auto [properties, changeCount] = found->second->state();
  if (changeCount == 0 || !active_) {
    return consumer;
  }
  consumer->delivered[consumer->pid] = changeCount;
  dispatcher_.post([consumer, properties = std::move(properties)] {
    guarded([&] { consumer->service->Updated(properties); });
  });
  return consumer;
}

std::shared_ptr<Consumer> Admin::addConsumer(const ServiceReference<ManagedServiceFactory>& reference) {
  auto pid = pidOf(reference);
  if (pid.empty()) {
    return nullptr;
  }
  auto factory = context_.GetService(reference);
  if (!factory) {
    return nullptr;
  }
  auto consumer = std::make_shared<Consumer>(Consumer{std::move(pid), nullptr, std::move(factory), {}});
  const std::lock_guard<std::mutex> lock(mutex_);
  consumers_.push_back(consumer);
  const auto instances = factoryInstances_.find(consumer->pid);
  if (instances == factoryInstances_.end() || !active_) {
    return consumer;
  }
  std::vector<std::pair<std::string, AnyMap>> current;
  for (const auto& instance : instances->second) {
    auto [properties, changeCount] = configurations_.at(instance)->state();
    if (changeCount != 0) {
      consumer->delivered[instance] = changeCount;
      current.emplace_back(instance, std::move(properties));
    }
  }
  if (!current.empty()) {
    dispatcher_.post([consumer, current = std::move(current)] {
      for (const auto& instance : current) {
        guarded([&] { consumer->factory->Updated(instance.first, instance.second); });
      }
    });
  }
  return consumer;
}

void Admin::removeConsumer(const std::shared_ptr<Consumer>& consumer) {
  const std::lock_guard<std::mutex> lock(mutex_);
  consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
}

void Admin::close() {
  std::vector<std::shared_ptr<Consumer>> consumers;
  std::map<std::string, std::shared_ptr<ConfigurationEntry>> configurations;
  context_.RemoveListener(std::move(bundleListener_));
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
    declared_.clear();
  }
  const bool fromNotification = dispatcher_.onWorker();
  dispatcher_.stop();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    consumers = consumers_;
    configurations.swap(configurations_);
    factoryInstances_.clear();
  }
  listeners_->Close();
  factories_->Close();
  services_->Close();
  if (fromNotification) {
    throw std::logic_error("ConfigurationAdmin was stopped from inside one of its own notifications, which "
                           "would wait for itself: its queued notifications were dropped");
  }
  // The consumers of configurations that were told of hear that they are gone.
  AnyMap none(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  for (const auto& consumer : consumers) {
    for (const auto& [pid, entry] : configurations) {
      if (entry->state().second == 0) {
        continue;
      }
      if (consumer->service && pid == consumer->pid) {
        guarded([&] { consumer->service->Updated(none); });
      } else if (consumer->factory && factoryPidOf(pid) == consumer->pid) {
        guarded([&, &pid = pid] { consumer->factory->Removed(pid); });
      }
    }
  }
}

} // namespace cppmicroservices::cmadmin
