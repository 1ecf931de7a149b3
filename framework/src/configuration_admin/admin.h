#pragma once

#include "configuration_admin/configuration_entry.h"
#include "configuration_admin/dispatcher.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleEvent.h>
#include <cppmicroservices/ListenerToken.h>
#include <cppmicroservices/ServiceReference.h>
#include <cppmicroservices/ServiceTracker.h>
#include <cppmicroservices/cm/ConfigurationAdmin.hpp>
#include <cppmicroservices/cm/ConfigurationListener.hpp>
#include <cppmicroservices/cm/ManagedService.hpp>
#include <cppmicroservices/cm/ManagedServiceFactory.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace cppmicroservices::cmadmin {

/// A ManagedService or ManagedServiceFactory that Admin tracks, by the pid it was registered
/// with, and the change count of each configuration it was last told of (Admin's lock guards it).
struct Consumer {
  std::string pid;
  std::shared_ptr<service::cm::ManagedService> service;
  std::shared_ptr<service::cm::ManagedServiceFactory> factory;
  std::unordered_map<std::string, unsigned long> delivered;
};

/// The ConfigurationAdmin service: the configurations in memory, the consumers tracked through
/// the framework, and one thread that tells them of changes in order.
class Admin final : public service::cm::ConfigurationAdmin, public std::enable_shared_from_this<Admin> {
public:
  explicit Admin(BundleContext context);
  Admin(const Admin&) = delete;
  Admin& operator=(const Admin&) = delete;
  ~Admin() override;

  /// Starts tracking the consumers; `self` is the service's registration, named in events.
  void open();
  void setReference(ServiceReference<service::cm::ConfigurationAdmin> self);
  /// Stops telling: what is queued is told, then each consumer of a configuration hears that it
  /// is gone. Throws std::logic_error on the notification thread, where waiting would never end.
  void close();

  std::shared_ptr<service::cm::Configuration> GetConfiguration(const std::string& pid) override;
  std::shared_ptr<service::cm::Configuration>
  CreateFactoryConfiguration(const std::string& factoryPid) override;
  std::shared_ptr<service::cm::Configuration>
  GetFactoryConfiguration(const std::string& factoryPid, const std::string& instanceName) override;
  std::vector<std::shared_ptr<service::cm::Configuration>>
  ListConfigurations(const std::string& filter) override;

  /// Tells the consumers of `entry` of its properties as of `changeCount`, unless it was removed.
  std::shared_ptr<ThreadpoolSafeFuture> updated(const ConfigurationEntry& entry, unsigned long changeCount,
                                                AnyMap properties);
  /// Removes `entry` (std::runtime_error when it was already) and tells its consumers.
  std::shared_ptr<ThreadpoolSafeFuture> remove(ConfigurationEntry& entry);

  /// Takes on the configurations a started bundle declares in its manifest ("cm"), and removes
  /// those still as it left them when it stops.
  void bundleChanged(const BundleEvent& event);

  std::shared_ptr<Consumer> addConsumer(const ServiceReference<service::cm::ManagedService>& reference);
  std::shared_ptr<Consumer>
  addConsumer(const ServiceReference<service::cm::ManagedServiceFactory>& reference);
  void removeConsumer(const std::shared_ptr<Consumer>& consumer);

  /// A future already done, and the plain future of one this service made.
  static std::shared_ptr<ThreadpoolSafeFuture> finished();
  static std::shared_future<void> futureOf(const ThreadpoolSafeFuture& future);

private:
  struct Notice {
    std::string pid;
    unsigned long changeCount;
    bool removed;
    AnyMap properties;
  };

  template <class S> class Customizer final : public ServiceTrackerCustomizer<S, Consumer> {
  public:
    explicit Customizer(Admin& admin) : admin_(admin) {}
    std::shared_ptr<Consumer> AddingService(const ServiceReference<S>& reference) override {
      return admin_.addConsumer(reference);
    }
    void ModifiedService(const ServiceReference<S>&, const std::shared_ptr<Consumer>&) override {}
    void RemovedService(const ServiceReference<S>&, const std::shared_ptr<Consumer>& consumer) override {
      admin_.removeConsumer(consumer);
    }

  private:
    Admin& admin_;
  };

  // A configuration a bundle's manifest declared, and its change count when it was taken on.
  struct Declared {
    std::string pid;
    unsigned long changeCount;
    std::weak_ptr<ConfigurationEntry> entry;
  };

  // Expect mutex_ held.
  std::shared_ptr<ConfigurationEntry> makeEntry(const std::string& pid);
  std::shared_ptr<ThreadpoolSafeFuture> removeEntry(ConfigurationEntry& entry);
  void addDeclared(const Bundle& bundle);
  void removeDeclared(const Bundle& bundle);
  std::shared_ptr<ThreadpoolSafeFuture> post(Notice notice);
  void deliver(const Notice& notice);
  std::string instanceName();

  BundleContext context_;
  Dispatcher dispatcher_;
  Customizer<service::cm::ManagedService> serviceCustomizer_{*this};
  Customizer<service::cm::ManagedServiceFactory> factoryCustomizer_{*this};
  std::unique_ptr<ServiceTracker<service::cm::ManagedService, Consumer>> services_;
  std::unique_ptr<ServiceTracker<service::cm::ManagedServiceFactory, Consumer>> factories_;
  std::unique_ptr<ServiceTracker<service::cm::ConfigurationListener>> listeners_;

  mutable std::mutex mutex_;
  bool active_ = true;
  ServiceReference<service::cm::ConfigurationAdmin> self_;
  std::map<std::string, std::shared_ptr<ConfigurationEntry>> configurations_;
  std::map<std::string, std::set<std::string>> factoryInstances_;
  std::unordered_map<std::string, unsigned long> instanceCounts_;
  std::vector<std::shared_ptr<Consumer>> consumers_;
  std::map<long, std::vector<Declared>> declared_;
  ListenerToken bundleListener_;
  std::mt19937 random_{std::random_device{}()};
};

} // namespace cppmicroservices::cmadmin
