#include <test_interfaces/sv_reentry.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceInterface.h>

#include <memory>
#include <string>
#include <utility>

namespace {

struct Made final : test_interfaces::SvReentrant {};

// Lets the test's probe run before each object is handed out.
class ProbingFactory final : public cppmicroservices::ServiceFactory {
public:
  explicit ProbingFactory(cppmicroservices::BundleContext context) : m_context(std::move(context)) {}

  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    if (const auto reference = m_context.GetServiceReference<test_interfaces::SvReentryProbe>()) {
      if (const auto probe = m_context.GetService(reference)) {
        probe->obtaining();
      }
    }
    return cppmicroservices::MakeInterfaceMap<test_interfaces::SvReentrant>(std::make_shared<Made>());
  }

  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {}

private:
  cppmicroservices::BundleContext m_context;
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<test_interfaces::SvReentrant>(
        cppmicroservices::ToFactory(std::make_shared<ProbingFactory>(context)),
        {{"tag", cppmicroservices::Any(std::string("t"))},
         {cppmicroservices::Constants::SERVICE_RANKING, cppmicroservices::Any(10)}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
