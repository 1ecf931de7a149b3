/*
 * Looks for an IGreeter once, at start, and publishes its answer as an IConsumerReport. The text
 * is copied into the Report, so greeters that come or go later do not change it.
 */
#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

class Report : public fw_test::IConsumerReport {
public:
  explicit Report(std::string said) : text(std::move(said)) {}
  std::string greeting() const override { return text; }

private:
  std::string text;
};

// Holds the best-ranked IGreeter from its start to its stop and reports what it said.
class ConsumerActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const auto reference = context.GetServiceReference<fw_test::IGreeter>();
    if (reference) {
      // Keeping this pointer makes the bundle count as a user of the greeter until Stop resets it.
      greeter = context.GetService(reference);
    }
    // Registered even when no greeter was found; the report then reads "no greeter".
    context.RegisterService<fw_test::IConsumerReport>(
        std::make_shared<Report>(greeter ? greeter->greet() : std::string("no greeter")));
  }
  void Stop(cppmicroservices::BundleContext) override { greeter.reset(); }

private:
  std::shared_ptr<fw_test::IGreeter> greeter;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(ConsumerActivator)
