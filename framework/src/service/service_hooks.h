#pragma once

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReferenceBase.h>

#include <string>
#include <vector>

namespace cppmicroservices {

class CoreBundleContext;

/// Runs the registered service find hooks over the result of a query.
class ServiceHooks {
public:
  /// Lets each find hook remove references from `references`, the highest ranking first; the
  /// framework obtains each hook for the call. A hook that throws is passed over.
  static void filterFound(CoreBundleContext& core, const BundleContext& context, const std::string& clazz,
                          const std::string& filter, std::vector<ServiceReferenceBase>& references);
};

} // namespace cppmicroservices
