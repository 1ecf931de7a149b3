#include "configuration_admin/admin.h"

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <memory>
#include <utility>

namespace cppmicroservices::cmadmin {
namespace {

// Registers the ConfigurationAdmin service while the bundle is active.
class Activator final : public BundleActivator {
public:
  void Start(BundleContext context) override {
    admin_ = std::make_shared<Admin>(context);
    admin_->open();
    registration_ = context.RegisterService<service::cm::ConfigurationAdmin>(admin_);
    admin_->setReference(registration_.GetReference());
  }

  void Stop(BundleContext) override {
    const auto admin = std::move(admin_);
    if (registration_) {
      registration_.Unregister();
    }
    registration_ = {};
    if (admin) {
      admin->close();
    }
  }

private:
  std::shared_ptr<Admin> admin_;
  ServiceRegistration<service::cm::ConfigurationAdmin> registration_;
};

} // namespace
} // namespace cppmicroservices::cmadmin

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(cppmicroservices::cmadmin::Activator)
