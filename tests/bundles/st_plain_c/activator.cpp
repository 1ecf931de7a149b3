#include <test_interfaces/st_services.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>

namespace {

struct PlainService final : st::Plain {};

// Two services without startup-load filters.
class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    for (const char* kind : {"first", "second"}) {
      context.RegisterService<st::Plain>(std::make_shared<PlainService>(),
                                         {{"st.kind", cppmicroservices::Any(std::string(kind))}});
    }
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
