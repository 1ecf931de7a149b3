#include <test_interfaces/config_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/cm/ManagedService.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The managed service of the pid relay.test.greeting: each update is kept as "updated PROPERTIES".
class Greeting : public cppmicroservices::service::cm::ManagedService, public config_test::IConfigRecord {
public:
  void Updated(const cppmicroservices::AnyMap& properties) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("updated " + config_test::describe(properties));
  }
  std::vector<std::string> calls() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class GreetingActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    auto greeting = std::make_shared<Greeting>();
    context.RegisterService<cppmicroservices::service::cm::ManagedService>(
        greeting, {{"service.pid", std::string("relay.test.greeting")}});
    context.RegisterService<config_test::IConfigRecord>(greeting, {{"config.test", std::string("greeting")}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(GreetingActivator)
