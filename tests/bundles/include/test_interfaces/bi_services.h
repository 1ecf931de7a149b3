#pragma once

#include <cppmicroservices/ServiceProperties.h>

#include <vector>

namespace bi {

/// Registered by bi_target, and by bi_services once per case.
struct Target {
  virtual ~Target() = default;
};

/// Registered by a test: bi_services registers one Target with each of these property sets when
/// it starts.
struct ServiceCases {
  virtual ~ServiceCases() = default;
  virtual std::vector<cppmicroservices::ServiceProperties> properties() const = 0;
};

} // namespace bi
