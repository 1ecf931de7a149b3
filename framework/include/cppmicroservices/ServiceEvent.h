#pragma once

#include "cppmicroservices/FrameworkExport.h"
#include "cppmicroservices/ServiceReference.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace cppmicroservices {

struct ServiceEventData;

/// A change to a registered service, delivered to service listeners on the thread that made it.
class US_Framework_EXPORT ServiceEvent {
public:
  enum Type : uint32_t {
    SERVICE_REGISTERED = 0x00000001,
    SERVICE_MODIFIED = 0x00000002,
    SERVICE_UNREGISTERING = 0x00000004,
    SERVICE_MODIFIED_ENDMATCH = 0x00000008
  };

  ServiceEvent();
  ServiceEvent(Type type, const ServiceReferenceBase& reference);
  ServiceEvent(const ServiceEvent& other);
  ServiceEvent& operator=(const ServiceEvent& other);

  explicit operator bool() const;

  /// Throw std::logic_error on a default-constructed event.
  ServiceReferenceU GetServiceReference() const;
  template <class S> ServiceReference<S> GetServiceReference() const { return GetServiceReference(); }
  Type GetType() const;

private:
  std::shared_ptr<ServiceEventData> d;
};

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const ServiceEvent::Type& type);
US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const ServiceEvent& event);

} // namespace cppmicroservices
