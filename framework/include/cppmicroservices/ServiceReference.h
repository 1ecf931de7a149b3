#pragma once

#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/ServiceReferenceBase.h"

namespace cppmicroservices {

/// A reference typed by the interface it was obtained for; converting a reference of a service
/// that does not offer S yields an invalid one.
template <class S> class ServiceReference : public ServiceReferenceBase {
public:
  using ServiceType = S;

  ServiceReference() : ServiceReferenceBase() {}
  ServiceReference(const ServiceReference&) = default;
  ServiceReference& operator=(const ServiceReference&) = default;

  ServiceReference(const ServiceReferenceBase& base) : ServiceReferenceBase(base) { narrow(); }

  using ServiceReferenceBase::operator=;
  ServiceReference& operator=(const ServiceReferenceBase& reference) {
    ServiceReferenceBase::operator=(reference);
    narrow();
    return *this;
  }

  using ServiceReferenceBase::operator==;
  using ServiceReferenceBase::Hash;

private:
  void narrow() {
    const std::string& id = us_service_interface_iid<S>();
    if (GetInterfaceId() == id) {
      return;
    }
    if (IsConvertibleTo(id)) {
      SetInterfaceId(id);
    } else {
      ServiceReferenceBase::operator=(nullptr);
    }
  }
};

template <> class ServiceReference<void> : public ServiceReferenceBase {
public:
  using ServiceType = void;

  ServiceReference() : ServiceReferenceBase() {}
  ServiceReference(const ServiceReference&) = default;
  ServiceReference& operator=(const ServiceReference&) = default;
  ServiceReference(const ServiceReferenceBase& base) : ServiceReferenceBase(base) {}

  using ServiceReferenceBase::operator=;
  using ServiceReferenceBase::operator==;
  using ServiceReferenceBase::Hash;
};

using ServiceReferenceU = ServiceReference<void>;

} // namespace cppmicroservices

namespace std {
template <class S> struct hash<cppmicroservices::ServiceReference<S>> {
  std::size_t operator()(const cppmicroservices::ServiceReference<S>& arg) const { return arg.Hash(); }
};
} // namespace std
