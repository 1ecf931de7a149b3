/*
 * Offers IGreeter through a prototype factory, so a client can obtain several separate greeters
 * from one registration. The same Factory object is also registered as IPrototypeCounts, which
 * lets a test compare the greeters made with those given back. The counts start at zero with each
 * start of the bundle, because Start builds a new Factory.
 */
#include <test_interfaces/ev_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/PrototypeServiceFactory.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

class Greeter : public ev_test::IGreeter {
public:
  explicit Greeter(int number) : number_(number) {}
  std::string greet() const override { return "greeter " + std::to_string(number_); }

private:
  int number_;
};

// Makes a greeter numbered from 1 for every request and counts those given back.
class Factory : public cppmicroservices::PrototypeServiceFactory, public ev_test::IPrototypeCounts {
public:
  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    // The number comes from the increment itself, so two simultaneous requests cannot get the same
    // one; the first greeter says "greeter 1".
    return cppmicroservices::MakeInterfaceMap<ev_test::IGreeter>(std::make_shared<Greeter>(++made_));
  }
  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {
    ++returned_;
  }
  int made() const override { return made_; }
  int returned() const override { return returned_; }

private:
  // Atomic because the framework may call the factory on whichever thread asks for or releases a
  // greeter.
  std::atomic<int> made_{0};
  std::atomic<int> returned_{0};
};

class PrototypeActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const auto factory = std::make_shared<Factory>();
    // ToFactory marks the registration as a factory, so clients receive the greeters it makes
    // rather than the Factory.
    context.RegisterService<ev_test::IGreeter>(cppmicroservices::ToFactory(factory));
    context.RegisterService<ev_test::IPrototypeCounts>(factory);
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(PrototypeActivator)
