#pragma once

#include "cppmicroservices/FrameworkExport.h"
#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/ShrinkableVector.h"

#include <string>

namespace cppmicroservices {

class BundleContext;
class ServiceReferenceBase;

/// A service that the framework asks during every query of service references: it may remove
/// references from the result, hiding those services from the querying context. Called on the
/// querying thread, so implementations must be thread-safe.
struct US_Framework_EXPORT ServiceFindHook {
  virtual ~ServiceFindHook();

  /// `name` and `filter` are the query's, either empty when not given.
  virtual void Find(const BundleContext& context, const std::string& name, const std::string& filter,
                    ShrinkableVector<ServiceReferenceBase>& references) = 0;
};

} // namespace cppmicroservices
