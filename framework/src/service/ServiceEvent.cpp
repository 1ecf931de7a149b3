/*
 * Implements an event value made of a type and a service reference. Copies share one block of
 * constant data, and a default-constructed event has none. The getters go through dataOf, which
 * throws std::logic_error for such an empty event, so test the event before calling them, as the
 * stream operator does.
 */
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceEvent.h>

#include <stdexcept>

namespace cppmicroservices {

// The members are const because copies of an event share this block.
struct ServiceEventData {
  const ServiceEvent::Type type;
  const ServiceReferenceU reference;
};

namespace {

const ServiceEventData& dataOf(const std::shared_ptr<ServiceEventData>& d) {
  if (!d) {
    throw std::logic_error("invalid ServiceEvent");
  }
  return *d;
}

} // namespace

ServiceEvent::ServiceEvent() = default;

// The braces build the aggregate first, as it declares no constructor for make_shared to forward
// the two arguments to.
ServiceEvent::ServiceEvent(Type type, const ServiceReferenceBase& reference)
    : d(std::make_shared<ServiceEventData>(ServiceEventData{type, reference})) {}

ServiceEvent::ServiceEvent(const ServiceEvent& other) = default;
ServiceEvent& ServiceEvent::operator=(const ServiceEvent& other) = default;

ServiceEvent::operator bool() const {
  return d != nullptr;
}

ServiceReferenceU ServiceEvent::GetServiceReference() const {
  return dataOf(d).reference;
}

ServiceEvent::Type ServiceEvent::GetType() const {
  return dataOf(d).type;
}

std::ostream& operator<<(std::ostream& os, const ServiceEvent::Type& type) {
  switch (type) {
  case ServiceEvent::SERVICE_MODIFIED:
    return os << "MODIFIED";
  case ServiceEvent::SERVICE_MODIFIED_ENDMATCH:
    return os << "MODIFIED_ENDMATCH";
  case ServiceEvent::SERVICE_REGISTERED:
    return os << "REGISTERED";
  case ServiceEvent::SERVICE_UNREGISTERING:
    return os << "UNREGISTERING";
  }
  // Reached for a value outside the enumerators above, which prints as its number.
  return os << "unknown service event type (" << static_cast<int>(type) << ")";
}

std::ostream& operator<<(std::ostream& os, const ServiceEvent& event) {
  if (!event) {
    return os << "NONE";
  }
  os << event.GetType();
  // An event whose reference converts to false prints its type alone.
  if (const auto reference = event.GetServiceReference()) {
    os << " " << any_cast<long>(reference.GetProperty(Constants::SERVICE_ID))
       << " objectClass=" << reference.GetProperty(Constants::OBJECTCLASS).ToString() << ")";
  }
  return os;
}

} // namespace cppmicroservices
