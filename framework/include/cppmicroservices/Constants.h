#pragma once

#include "cppmicroservices/FrameworkExport.h"

#include <string>

namespace cppmicroservices {

/// Names of framework-defined manifest headers and service properties, and their fixed values.
namespace Constants {

US_Framework_EXPORT extern const std::string SYSTEM_BUNDLE_LOCATION;     // "System Bundle"
US_Framework_EXPORT extern const std::string SYSTEM_BUNDLE_SYMBOLICNAME; // "system_bundle"

US_Framework_EXPORT extern const std::string BUNDLE_ACTIVATOR;    // "bundle.activator"
US_Framework_EXPORT extern const std::string BUNDLE_NAME;         // "bundle.name"
US_Framework_EXPORT extern const std::string BUNDLE_VERSION;      // "bundle.version"
US_Framework_EXPORT extern const std::string BUNDLE_SYMBOLICNAME; // "bundle.symbolic_name"

US_Framework_EXPORT extern const std::string OBJECTCLASS;     // "objectclass"
US_Framework_EXPORT extern const std::string SERVICE_ID;      // "service.id"
US_Framework_EXPORT extern const std::string SERVICE_RANKING; // "service.ranking"
US_Framework_EXPORT extern const std::string SERVICE_SCOPE;   // "service.scope"
US_Framework_EXPORT extern const std::string SCOPE_SINGLETON; // "singleton"
US_Framework_EXPORT extern const std::string SCOPE_BUNDLE;    // "bundle"
US_Framework_EXPORT extern const std::string SCOPE_PROTOTYPE; // "prototype"

} // namespace Constants
} // namespace cppmicroservices
