#pragma once

#include "cppmicroservices/FrameworkConfig.h"
#include "cppmicroservices/ServiceProperties.h"
#include "cppmicroservices/ServiceReference.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace cppmicroservices {

class ServiceRegistrationBasePrivate;

/// The registering side of a service: its reference, its properties, its withdrawal.
class US_Framework_EXPORT ServiceRegistrationBase {
public:
  ServiceRegistrationBase(const ServiceRegistrationBase& reg);
  ServiceRegistrationBase(ServiceRegistrationBase&& reg) noexcept;
  ~ServiceRegistrationBase();

  explicit operator bool() const;
  ServiceRegistrationBase& operator=(std::nullptr_t);
  ServiceRegistrationBase& operator=(const ServiceRegistrationBase& registration);
  ServiceRegistrationBase& operator=(ServiceRegistrationBase&& registration) noexcept;

  /// The reference for `interfaceId`; empty names no interface, as with the installed framework.
  ServiceReferenceBase GetReference(const std::string& interfaceId = std::string()) const;
  /// Replaces the caller's properties; service.id, objectclass and service.scope stay.
  void SetProperties(const ServiceProperties& properties);
  void SetProperties(ServiceProperties&& properties);
  /// Withdraws the service; a second call throws std::logic_error.
  void Unregister();

  bool operator<(const ServiceRegistrationBase& o) const;
  bool operator==(const ServiceRegistrationBase& registration) const;

private:
  friend class BundleContext;
  template <class I1, class... Interfaces> friend class ServiceRegistration;
  friend struct ::std::hash<ServiceRegistrationBase>;
  friend ServiceRegistrationBase MakeServiceRegistration(std::shared_ptr<ServiceRegistrationBasePrivate>);

  ServiceRegistrationBase();
  explicit ServiceRegistrationBase(std::shared_ptr<ServiceRegistrationBasePrivate> registrationPrivate);

  std::shared_ptr<ServiceRegistrationBasePrivate> d;
};

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const ServiceRegistrationBase& reg);

} // namespace cppmicroservices

US_HASH_FUNCTION_BEGIN(cppmicroservices::ServiceRegistrationBase)
return std::hash<std::shared_ptr<cppmicroservices::ServiceRegistrationBasePrivate>>()(arg.d);
US_HASH_FUNCTION_END
