#pragma once

#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/ServiceRegistration.h"

namespace cppmicroservices {

class Bundle;

/// Makes one service object per using bundle. Registered through ToFactory; the framework asks
/// GetService when a bundle first obtains the service and UngetService when it gives it back.
class ServiceFactory {
public:
  virtual ~ServiceFactory() = default;

  virtual InterfaceMapConstPtr GetService(const Bundle& bundle,
                                          const ServiceRegistrationBase& registration) = 0;
  virtual void UngetService(const Bundle& bundle, const ServiceRegistrationBase& registration,
                            const InterfaceMapConstPtr& service) = 0;
};

} // namespace cppmicroservices
