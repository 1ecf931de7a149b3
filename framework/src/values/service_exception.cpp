/*
 * Pairs a std::runtime_error message with a type fixed at construction, and copies carry both
 * along.
 */
#include <cppmicroservices/ServiceException.h>

namespace cppmicroservices {

ServiceException::ServiceException(const std::string& msg, const Type& kind)
    : std::runtime_error(msg), type(kind) {}
ServiceException::ServiceException(const ServiceException& o) = default;
ServiceException& ServiceException::operator=(const ServiceException& o) = default;
ServiceException::~ServiceException() = default;

ServiceException::Type ServiceException::GetType() const {
  return type;
}

} // namespace cppmicroservices

// Writes the message alone; a caller that needs the type has to ask GetType().
std::ostream& operator<<(std::ostream& os, const cppmicroservices::ServiceException& exc) {
  return os << "ServiceException: " << exc.what();
}
