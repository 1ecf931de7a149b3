#pragma once

#include "cppmicroservices/FrameworkConfig.h"

#include <ostream>
#include <stdexcept>
#include <string>

namespace cppmicroservices {

/// A failure of the service layer: a factory that threw or made nothing, or a tracker asked for
/// a service it does not track.
class US_Framework_EXPORT ServiceException : public std::runtime_error {
public:
  enum Type {
    UNSPECIFIED = 0,
    UNREGISTERED = 1,
    FACTORY_ERROR = 2,
    FACTORY_EXCEPTION = 3,
    REMOTE = 5,
    FACTORY_RECURSION = 6
  };

  ServiceException(const std::string& msg, const Type& type = UNSPECIFIED);
  ServiceException(const ServiceException& o);
  ServiceException& operator=(const ServiceException& o);
  ~ServiceException() override;

  Type GetType() const;

private:
  Type type;
};

} // namespace cppmicroservices

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const cppmicroservices::ServiceException& exc);
