#include <test_interfaces/sv_factory_script.h>
#include <test_interfaces/sv_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceInterface.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct AlphaService final : test_interfaces::SvAlpha {};

// Fails or serves as the test's script says, so that a test sees a failed obtain and a later
// successful one of the same service.
class ScriptedFactory final : public cppmicroservices::ServiceFactory {
public:
  explicit ScriptedFactory(cppmicroservices::BundleContext context) : m_context(std::move(context)) {}

  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    std::string step;
    if (const auto reference = m_context.GetServiceReference<test_interfaces::SvFactoryScript>()) {
      step = m_context.GetService(reference)->next();
    }
    if (step == "throw") {
      throw std::runtime_error("sv_flaky_factory refuses");
    }
    if (step == "null") {
      return nullptr;
    }
    return cppmicroservices::MakeInterfaceMap<test_interfaces::SvAlpha>(std::make_shared<AlphaService>());
  }

  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {}

private:
  cppmicroservices::BundleContext m_context;
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<test_interfaces::SvAlpha>(
        cppmicroservices::ToFactory(std::make_shared<ScriptedFactory>(context)),
        {{"tag", cppmicroservices::Any(std::string("flaky"))}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
