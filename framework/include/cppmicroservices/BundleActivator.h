#pragma once

#ifndef US_BUNDLE_NAME
#error Missing US_BUNDLE_NAME preprocessor define
#endif

#include "cppmicroservices/BundleContext.h"
#include "cppmicroservices/GlobalConfig.h"

namespace cppmicroservices {

/// Run by the framework when its bundle starts and stops.
struct BundleActivator {
  virtual ~BundleActivator() = default;
  virtual void Start(BundleContext context) = 0;
  virtual void Stop(BundleContext context) = 0;
};

} // namespace cppmicroservices

// Exports the bundle's activator factory under names derived from US_BUNDLE_NAME, where the
// framework looks for them when it starts the bundle.
#define CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(_activator_type)                                            \
  extern "C" US_ABI_EXPORT cppmicroservices::BundleActivator* US_CREATE_ACTIVATOR_FUNC(US_BUNDLE_NAME)();    \
  extern "C" US_ABI_EXPORT cppmicroservices::BundleActivator* US_CREATE_ACTIVATOR_FUNC(US_BUNDLE_NAME)() {   \
    return new _activator_type();                                                                            \
  }                                                                                                          \
  extern "C" US_ABI_EXPORT void US_DESTROY_ACTIVATOR_FUNC(US_BUNDLE_NAME)(                                   \
      cppmicroservices::BundleActivator * activator);                                                        \
  extern "C" US_ABI_EXPORT void US_DESTROY_ACTIVATOR_FUNC(US_BUNDLE_NAME)(                                   \
      cppmicroservices::BundleActivator * activator) {                                                       \
    delete activator;                                                                                        \
  }
