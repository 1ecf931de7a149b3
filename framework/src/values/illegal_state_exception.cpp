/*
 * Moves the message into std::runtime_error, which keeps the text that what() returns.
 */
#include <cppmicroservices/IllegalStateException.h>

#include <utility>

namespace cppmicroservices {

IllegalStateException::IllegalStateException(std::string what) : std::runtime_error(std::move(what)) {}

IllegalStateException::~IllegalStateException() = default;

} // namespace cppmicroservices
