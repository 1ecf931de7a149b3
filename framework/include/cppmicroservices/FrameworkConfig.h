#pragma once

#include "cppmicroservices/FrameworkExport.h"
#include "cppmicroservices/GlobalConfig.h"

// The in-tree framework's version, which its system bundle reports.
#define US_FRAMEWORK_VERSION_MAJOR 3
#define US_FRAMEWORK_VERSION_MINOR 0
#define US_FRAMEWORK_VERSION_PATCH 0
#define US_FRAMEWORK_VERSION_STR "3.0.0"
