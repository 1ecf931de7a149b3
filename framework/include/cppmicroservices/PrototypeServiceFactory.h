#pragma once

#include "cppmicroservices/ServiceFactory.h"

namespace cppmicroservices {

/// A service factory registered with prototype scope: ServiceObjects::GetService asks it for a
/// new object on every call and hands each back through UngetService when its last pointer goes.
/// BundleContext::GetService still gets one object per bundle from it.
struct PrototypeServiceFactory : public ServiceFactory {
  InterfaceMapConstPtr GetService(const Bundle& bundle,
                                  const ServiceRegistrationBase& registration) override = 0;
  void UngetService(const Bundle& bundle, const ServiceRegistrationBase& registration,
                    const InterfaceMapConstPtr& service) override = 0;
};

} // namespace cppmicroservices
