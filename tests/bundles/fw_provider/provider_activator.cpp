/*
 * Registers two services that compete under IGreeter, one of which is also reachable as ICounter.
 * Their differing answers show which object a lookup returned.
 */
#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

class GreeterCounter : public fw_test::IGreeter, public fw_test::ICounter {
public:
  std::string greet() const override { return "hello from fw_provider"; }
  int count() const override { return 7; }
};

class Greeter : public fw_test::IGreeter {
public:
  std::string greet() const override { return "ranked greeting"; }
};

// Registers two services: one under two interfaces, one ranked higher under IGreeter alone.
class ProviderActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    // One object and one registration serve both interfaces. It sets no ranking and so counts as
    // 0: an IGreeter lookup prefers the service ranked 5 and hears "ranked greeting", while an
    // ICounter lookup reaches this object and gets 7.
    context.RegisterService<fw_test::IGreeter, fw_test::ICounter>(
        std::make_shared<GreeterCounter>(), {{"fw.name", std::string("both")}, {"fw.size", 3}});
    context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>(),
                                               {{"fw.name", std::string("ranked")}, {"service.ranking", 5}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(ProviderActivator)
