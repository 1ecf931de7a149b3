#pragma once

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

namespace test_bundles {

/// The activator of a bundle that only needs to reach ACTIVE and RESOLVED.
class EmptyActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext) override {}
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace test_bundles
