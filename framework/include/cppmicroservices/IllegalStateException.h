#pragma once

#include "cppmicroservices/FrameworkExport.h"

#include <stdexcept>
#include <string>

namespace cppmicroservices {

/// Thrown when an operation is called on an object in a state that does not allow it,
/// such as a bundle context whose bundle is no longer active.
class US_Framework_EXPORT IllegalStateException final : public std::runtime_error {
public:
  explicit IllegalStateException(std::string what);
  ~IllegalStateException() override;
};

} // namespace cppmicroservices
