/*
 * Registers an IWelcome service that passes its greeting on to another bundle's IGreeter. The
 * greeter is looked up once, at start, so one registered later is not picked up until this bundle
 * starts again.
 */
#include <example/IGreeter.h>
#include <example/IWelcome.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <utility>

namespace {

// Uses the greeter while it is active, which makes this bundle one of the greeter's users.
class Welcome final : public example::IWelcome {
public:
  explicit Welcome(std::shared_ptr<example::IGreeter> greeter) : m_greeter(std::move(greeter)) {}
  std::string welcome() const override { return m_greeter ? m_greeter->greet("host") : "Hello!"; }

private:
  std::shared_ptr<example::IGreeter> m_greeter;
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    std::shared_ptr<example::IGreeter> greeter;
    // The reference tests false when no greeter is registered; the pointer then stays null and
    // welcome() answers "Hello!".
    if (const auto reference = context.GetServiceReference<example::IGreeter>()) {
      greeter = context.GetService(reference);
    }
    context.RegisterService<example::IWelcome>(std::make_shared<Welcome>(std::move(greeter)));
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
