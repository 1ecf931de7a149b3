#include <test_interfaces/wd_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>

#include <memory>
#include <string>
#include <utility>

namespace {

class Dependent final : public wd::IDependent {
public:
  explicit Dependent(std::shared_ptr<wd::IVersioned> provider) : m_provider(std::move(provider)) {}
  std::string providerBuild() const override { return m_provider ? m_provider->build() : std::string(); }

private:
  std::shared_ptr<wd::IVersioned> m_provider;
};

// Holding the IVersioned while active makes this bundle a user of it.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    std::shared_ptr<wd::IVersioned> provider;
    if (const auto reference = context.GetServiceReference<wd::IVersioned>()) {
      provider = context.GetService(reference);
    }
    context.RegisterService<wd::IDependent>(std::make_shared<Dependent>(std::move(provider)));
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
