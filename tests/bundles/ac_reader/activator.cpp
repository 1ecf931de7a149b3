#include <test_interfaces/ac_host_query.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <thread>

namespace {

class ReaderActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const auto reference = context.GetServiceReference<test_interfaces::AcHostQuery>();
    if (!reference) {
      return;
    }
    const auto query = context.GetService(reference);
    std::thread activation([&query] { query->ask(); });
    activation.join();
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(ReaderActivator)
