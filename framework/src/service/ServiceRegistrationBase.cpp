#include "core/core_bundle_context.h"
#include "service/service_registration_private.h"

#include <cppmicroservices/ServiceRegistrationBase.h>

#include <stdexcept>

namespace cppmicroservices {

ServiceRegistrationBase
MakeServiceRegistration(std::shared_ptr<ServiceRegistrationBasePrivate> registration) {
  return ServiceRegistrationBase(std::move(registration));
}

ServiceRegistrationBase::ServiceRegistrationBase() = default;
ServiceRegistrationBase::ServiceRegistrationBase(const ServiceRegistrationBase& reg) = default;
ServiceRegistrationBase::ServiceRegistrationBase(ServiceRegistrationBase&& reg) noexcept = default;
ServiceRegistrationBase::ServiceRegistrationBase(
    std::shared_ptr<ServiceRegistrationBasePrivate> registrationPrivate)
    : d(std::move(registrationPrivate)) {}
ServiceRegistrationBase::~ServiceRegistrationBase() = default;
ServiceRegistrationBase&
ServiceRegistrationBase::operator=(const ServiceRegistrationBase& registration) = default;
ServiceRegistrationBase&
ServiceRegistrationBase::operator=(ServiceRegistrationBase&& registration) noexcept = default;

ServiceRegistrationBase::operator bool() const {
  return d != nullptr;
}

ServiceRegistrationBase& ServiceRegistrationBase::operator=(std::nullptr_t) {
  d.reset();
  return *this;
}

ServiceReferenceBase ServiceRegistrationBase::GetReference(const std::string& interfaceId) const {
  if (!d) {
    throw std::logic_error("ServiceRegistrationBase object invalid");
  }
  if (!d->isRegistered()) {
    throw std::logic_error("Service is unregistered");
  }
  return MakeServiceReference(d, interfaceId);
}

void ServiceRegistrationBase::SetProperties(const ServiceProperties& properties) {
  SetProperties(ServiceProperties(properties));
}

void ServiceRegistrationBase::SetProperties(ServiceProperties&& properties) {
  if (!d) {
    throw std::logic_error("ServiceRegistrationBase object invalid");
  }
  if (const auto core = d->core.lock()) {
    core->services.setProperties(d, std::move(properties));
  } else {
    d->setProperties(std::move(properties));
  }
}

void ServiceRegistrationBase::Unregister() {
  if (!d) {
    throw std::logic_error("ServiceRegistrationBase object invalid");
  }
  if (const auto core = d->core.lock()) {
    core->services.remove(d);
  } else if (!d->withdraw()) {
    throw std::logic_error("Service is unregistered");
  }
}

// An invalid or unregistered registration orders before every registered one.
bool ServiceRegistrationBase::operator<(const ServiceRegistrationBase& o) const {
  const bool mine = d && d->isRegistered();
  const bool theirs = o.d && o.d->isRegistered();
  if (!mine || !theirs) {
    return !mine && theirs;
  }
  return GetReference() < o.GetReference();
}

bool ServiceRegistrationBase::operator==(const ServiceRegistrationBase& registration) const {
  return d == registration.d;
}

std::ostream& operator<<(std::ostream& os, const ServiceRegistrationBase& reg) {
  (void)reg;
  return os << "cppmicroservices::ServiceRegistrationBase object";
}

} // namespace cppmicroservices
