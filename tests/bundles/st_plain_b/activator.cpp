#include <test_interfaces/st_services.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct PlainService final : st::Plain {};

// Uses another bundle's Plain while active, so restarting that bundle reaches this one too.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    if (const auto reference = context.GetServiceReference<st::Plain>()) {
      // Its provider may stop between the look-up and the use; the bundle then starts without it.
      try {
        used = context.GetService(reference);
      } catch (const std::invalid_argument&) {
      }
    }
    context.RegisterService<st::Plain>(std::make_shared<PlainService>(),
                                       {{"st.kind", cppmicroservices::Any(std::string("user"))},
                                        {"ax", cppmicroservices::Any(std::string("not a map"))}});
  }
  void Stop(cppmicroservices::BundleContext) override { used.reset(); }

private:
  std::shared_ptr<st::Plain> used;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
