#include <test_interfaces/rp_greeting.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>

namespace {

// Never hands out an object, so whoever asks gets no interface map.
class NullFactory final : public cppmicroservices::ServiceFactory {
public:
  cppmicroservices::InterfaceMapConstPtr
  GetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&) override {
    return nullptr;
  }
  void UngetService(const cppmicroservices::Bundle&, const cppmicroservices::ServiceRegistrationBase&,
                    const cppmicroservices::InterfaceMapConstPtr&) override {}
};

class NullFactoryActivator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    registration =
        context.RegisterService<rp::IGreeter>(cppmicroservices::ToFactory(std::make_shared<NullFactory>()));
  }
  void Stop(cppmicroservices::BundleContext) override {}

private:
  cppmicroservices::ServiceRegistration<rp::IGreeter> registration;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(NullFactoryActivator)
