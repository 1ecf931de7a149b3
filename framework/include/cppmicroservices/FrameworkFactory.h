#pragma once

#include "cppmicroservices/Any.h"
#include "cppmicroservices/FrameworkConfig.h"

#include <ostream>
#include <string>
#include <unordered_map>

namespace cppmicroservices {

class Framework;

using FrameworkConfiguration = std::unordered_map<std::string, Any>;

class US_Framework_EXPORT FrameworkFactory {
public:
  /// A new framework, INSTALLED; the configuration and logger are accepted and not used.
  Framework NewFramework(const FrameworkConfiguration& configuration, std::ostream* logger = nullptr);
  Framework NewFramework();
};

} // namespace cppmicroservices
