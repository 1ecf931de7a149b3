#pragma once

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>

#include <memory>
#include <string>

namespace lc {

/// Registered by lc_provider.
struct S1 {
  virtual ~S1() = default;
};

/// Registered by lc_user, which obtains an S1 when it starts and holds it while active.
struct S2 {
  virtual ~S2() = default;
  /// Whether an S1 was there when lc_user started.
  virtual bool foundProvider() const = 0;
};

/// Registered by lc_cycle_a and lc_cycle_b: usePeer obtains the other bundle's service and holds
/// it until the bundle stops, which makes each bundle a user of the other's service.
struct CycleA {
  virtual ~CycleA() = default;
  virtual bool usePeer() = 0;
};
struct CycleB {
  virtual ~CycleB() = default;
  virtual bool usePeer() = 0;
};

/// Registered by a test: the lc_ bundles tell it when they start and stop.
struct Probe {
  virtual ~Probe() = default;
  virtual void record(const std::string& event) = 0;
};

/// Tells the test's probe, if one is registered, about `event`.
inline void report(cppmicroservices::BundleContext context, const std::string& event) {
  if (const auto reference = context.GetServiceReference<Probe>()) {
    if (const auto probe = context.GetService(reference)) {
      probe->record(event);
    }
  }
}

} // namespace lc
