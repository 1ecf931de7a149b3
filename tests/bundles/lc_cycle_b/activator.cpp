#include <test_interfaces/lc_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <mutex>
#include <utility>

namespace {

// Obtains the peer's service through this bundle's context when asked to, and holds it until
// the bundle stops.
class PeerUser final : public lc::CycleB {
public:
  explicit PeerUser(cppmicroservices::BundleContext bundleContext) : context(std::move(bundleContext)) {}

  bool usePeer() override {
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto reference = context.GetServiceReference<lc::CycleA>()) {
      peer = context.GetService(reference);
    }
    return peer != nullptr;
  }

  void releasePeer() {
    const std::lock_guard<std::mutex> lock(mutex);
    peer.reset();
  }

private:
  std::mutex mutex;
  cppmicroservices::BundleContext context;
  std::shared_ptr<lc::CycleA> peer;
};

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    service = std::make_shared<PeerUser>(context);
    context.RegisterService<lc::CycleB>(service);
    lc::report(context, "lc_cycle_b start");
  }

  void Stop(cppmicroservices::BundleContext context) override {
    service->releasePeer();
    service.reset();
    lc::report(context, "lc_cycle_b stop");
  }

private:
  std::shared_ptr<PeerUser> service;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
