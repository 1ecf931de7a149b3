#include <test_interfaces/sv_services.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceFindHook.h>
#include <cppmicroservices/ServiceReferenceBase.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

struct AlphaService final : test_interfaces::SvAlpha {};

bool isHidden(const cppmicroservices::ServiceReferenceBase& reference) {
  const cppmicroservices::Any hidden = reference.GetProperty("hidden");
  return !hidden.Empty() && hidden.Type() == typeid(bool) && cppmicroservices::any_cast<bool>(hidden);
}

// Hides every service whose property "hidden" is true from every query of every context.
class Hider final : public cppmicroservices::ServiceFindHook {
public:
  void Find(const cppmicroservices::BundleContext&, const std::string&, const std::string&,
            cppmicroservices::ShrinkableVector<cppmicroservices::ServiceReferenceBase>& references) override {
    for (auto reference = references.begin(); reference != references.end();) {
      reference = isHidden(*reference) ? references.erase(reference) : reference + 1;
    }
  }
};

// Two SvAlpha services, "shown" and "hidden", and the find hook that hides the second.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<test_interfaces::SvAlpha>(std::make_shared<AlphaService>(),
                                                      {{"tag", cppmicroservices::Any(std::string("shown"))}});
    context.RegisterService<test_interfaces::SvAlpha>(
        std::make_shared<AlphaService>(),
        {{"tag", cppmicroservices::Any(std::string("hidden"))}, {"hidden", cppmicroservices::Any(true)}});
    context.RegisterService<cppmicroservices::ServiceFindHook>(
        std::make_shared<Hider>(), {{"tag", cppmicroservices::Any(std::string("hider"))}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
