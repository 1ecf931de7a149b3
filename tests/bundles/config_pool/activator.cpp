#include <test_interfaces/config_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/cm/ManagedServiceFactory.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The managed service factory of the factory pid relay.test.pool: "updated PID PROPERTIES" and
// "removed PID" for each call.
class Pool : public cppmicroservices::service::cm::ManagedServiceFactory, public config_test::IConfigRecord {
public:
  void Updated(const std::string& pid, const cppmicroservices::AnyMap& properties) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("updated " + pid + " " + config_test::describe(properties));
  }
  void Removed(const std::string& pid) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("removed " + pid);
  }
  std::vector<std::string> calls() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class PoolActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    auto pool = std::make_shared<Pool>();
    context.RegisterService<cppmicroservices::service::cm::ManagedServiceFactory>(
        pool, {{"service.pid", std::string("relay.test.pool")}});
    context.RegisterService<config_test::IConfigRecord>(pool, {{"config.test", std::string("pool")}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(PoolActivator)
