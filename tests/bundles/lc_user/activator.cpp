#include <test_interfaces/lc_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>

namespace {

class Dependent final : public lc::S2 {
public:
  explicit Dependent(bool providerFound) : found(providerFound) {}
  bool foundProvider() const override { return found; }

private:
  bool found;
};

// Obtains an S1 if there is one and holds it while active; registers an S2 either way.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    if (const auto reference = context.GetServiceReference<lc::S1>()) {
      provider = context.GetService(reference);
    }
    context.RegisterService<lc::S2>(std::make_shared<Dependent>(provider != nullptr));
    lc::report(context, "lc_user start");
  }

  void Stop(cppmicroservices::BundleContext context) override {
    provider.reset();
    lc::report(context, "lc_user stop");
  }

private:
  std::shared_ptr<lc::S1> provider;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
