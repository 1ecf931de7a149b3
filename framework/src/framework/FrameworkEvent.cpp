/*
 * Holds a framework event as constant data behind a shared pointer, and prints and compares such
 * events. A default-constructed event has no data: it converts to false, and its getters return
 * fallback values where there is nothing to read. Printing and comparing use the same getters, so
 * neither needs to touch the data itself.
 */
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/FrameworkEvent.h>

namespace cppmicroservices {

struct FrameworkEventData {
  const FrameworkEvent::Type type;
  const Bundle bundle;
  const std::string message;
  // Null when the event carries no exception.
  const std::exception_ptr exception;
};

FrameworkEvent::FrameworkEvent() = default;

FrameworkEvent::FrameworkEvent(Type type, const Bundle& bundle, const std::string& message,
                               const std::exception_ptr exception)
    : d(std::make_shared<FrameworkEventData>(FrameworkEventData{type, bundle, message, exception})) {}

FrameworkEvent::operator bool() const {
  return d != nullptr;
}
Bundle FrameworkEvent::GetBundle() const {
  return d ? d->bundle : Bundle();
}
std::string FrameworkEvent::GetMessage() const {
  return d ? d->message : std::string();
}
std::exception_ptr FrameworkEvent::GetThrowable() const {
  return d ? d->exception : nullptr;
}
FrameworkEvent::Type FrameworkEvent::GetType() const {
  // An empty event also answers FRAMEWORK_ERROR, so test operator bool first to tell it from a
  // real error.
  return d ? d->type : FRAMEWORK_ERROR;
}

std::ostream& operator<<(std::ostream& os, FrameworkEvent::Type eventType) {
  switch (eventType) {
  case FrameworkEvent::FRAMEWORK_STARTED:
    return os << "STARTED";
  case FrameworkEvent::FRAMEWORK_ERROR:
    return os << "ERROR";
  case FrameworkEvent::FRAMEWORK_WARNING:
    return os << "WARNING";
  case FrameworkEvent::FRAMEWORK_INFO:
    return os << "INFO";
  case FrameworkEvent::FRAMEWORK_STOPPED:
    return os << "STOPPED";
  case FrameworkEvent::FRAMEWORK_STOPPED_UPDATE:
    return os << "STOPPED_UPDATE";
  case FrameworkEvent::FRAMEWORK_WAIT_TIMEDOUT:
    return os << "WAIT_TIMEDOUT";
  }
  // Reached only by a value that matches no case above, such as one cast from an integer.
  return os << "Unknown bundle event type (" << static_cast<std::uint32_t>(eventType) << ")";
}

std::ostream& operator<<(std::ostream& os, const FrameworkEvent& evt) {
  if (!evt) {
    return os << "NONE";
  }
  os << evt.GetType() << "\n " << evt.GetMessage() << "\n " << evt.GetBundle() << "\n Exception: ";
  const auto exception = evt.GetThrowable();
  if (!exception) {
    return os << "NONE";
  }
  // An exception_ptr gives no access to its exception, so it is rethrown and caught here to get
  // the text. A thrown int, for example, prints as "unknown".
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return os << e.what();
  } catch (...) {
    return os << "unknown";
  }
}

// Exception pointers are equal when both are null or both refer to the same exception object; two
// separate exceptions with the same text make the events differ.
bool operator==(const FrameworkEvent& rhs, const FrameworkEvent& lhs) {
  return rhs.GetType() == lhs.GetType() && rhs.GetBundle() == lhs.GetBundle() &&
         rhs.GetMessage() == lhs.GetMessage() && rhs.GetThrowable() == lhs.GetThrowable();
}

} // namespace cppmicroservices
