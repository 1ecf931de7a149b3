#pragma once

#include <test_interfaces/lc_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <mutex>
#include <utility>

namespace lc {

// Registers `Own`; when asked to, obtains the peer's `Peer` service through this bundle's
// context and holds it until the bundle stops, which makes each of the two bundles a user of the
// other.
template <class Own, class Peer> class PeerUser final : public Own {
public:
  explicit PeerUser(cppmicroservices::BundleContext bundleContext) : context(std::move(bundleContext)) {}

  bool usePeer() override {
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto reference = context.template GetServiceReference<Peer>()) {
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
  std::shared_ptr<Peer> peer;
};

template <class Own, class Peer> class CycleActivator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    service = std::make_shared<PeerUser<Own, Peer>>(context);
    context.RegisterService<Own>(service);
    report(context, context.GetBundle().GetSymbolicName() + " start");
  }

  void Stop(cppmicroservices::BundleContext context) override {
    service->releasePeer();
    service.reset();
    report(context, context.GetBundle().GetSymbolicName() + " stop");
  }

private:
  std::shared_ptr<PeerUser<Own, Peer>> service;
};

} // namespace lc
