// Registers a service whose interface name and property hold markup, which a console must show as
// text.
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>
#include <string>

namespace {

struct Marked {};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    auto interfaces = std::make_shared<cppmicroservices::InterfaceMap>();
    (*interfaces)["<img src=x onerror=alert(2)>cs::Marked"] = std::make_shared<Marked>();
    registration =
        context.RegisterService(interfaces, {{"cs.note", std::string("<script>alert(2)</script>")}});
  }
  void Stop(cppmicroservices::BundleContext) override {}

private:
  cppmicroservices::ServiceRegistrationU registration;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
