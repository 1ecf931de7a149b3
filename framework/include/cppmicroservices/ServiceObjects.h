#pragma once

#include "cppmicroservices/BundleContext.h"
#include "cppmicroservices/FrameworkExport.h"
#include "cppmicroservices/PrototypeServiceFactory.h"
#include "cppmicroservices/ServiceReference.h"

#include <memory>

namespace cppmicroservices {

class ServiceObjectsBasePrivate;

/// What ServiceObjects<S> shares across interfaces.
class US_Framework_EXPORT ServiceObjectsBase {
public:
  ServiceObjectsBase(const ServiceObjectsBase& other) = delete;
  ServiceObjectsBase& operator=(const ServiceObjectsBase& other) = delete;
  ServiceObjectsBase(ServiceObjectsBase&& other) noexcept;
  ServiceObjectsBase& operator=(ServiceObjectsBase&& other) noexcept;

protected:
  /// Throws std::invalid_argument for an invalid reference.
  ServiceObjectsBase(const std::shared_ptr<BundleContextPrivate>& context,
                     const ServiceReferenceBase& reference);
  ~ServiceObjectsBase();

  std::shared_ptr<void> GetService() const;
  InterfaceMapConstPtr GetServiceInterfaceMap() const;
  ServiceReferenceBase GetReference() const;

private:
  std::unique_ptr<ServiceObjectsBasePrivate> d;
};

/// The objects of one service for one bundle. For a service of prototype scope each GetService
/// makes a new object, given back to its factory when the last pointer to it goes; for the other
/// scopes it is BundleContext::GetService. Null once the service is unregistered.
template <class S> class ServiceObjects : private ServiceObjectsBase {
public:
  ServiceObjects(const ServiceObjects& other) = delete;
  ServiceObjects& operator=(const ServiceObjects& other) = delete;
  ServiceObjects(ServiceObjects&& other) : ServiceObjectsBase(std::move(other)) {}
  ServiceObjects& operator=(ServiceObjects&& other) {
    ServiceObjectsBase::operator=(std::move(other));
    return *this;
  }

  std::shared_ptr<S> GetService() const {
    return std::static_pointer_cast<S>(this->ServiceObjectsBase::GetService());
  }
  ServiceReference<S> GetServiceReference() const { return this->ServiceObjectsBase::GetReference(); }

private:
  friend class BundleContext;

  ServiceObjects(const std::shared_ptr<BundleContextPrivate>& context, const ServiceReference<S>& reference)
      : ServiceObjectsBase(context, reference) {}
};

template <> class US_Framework_EXPORT ServiceObjects<void> : private ServiceObjectsBase {
public:
  ServiceObjects(const ServiceObjects& other) = delete;
  ServiceObjects& operator=(const ServiceObjects& other) = delete;
  ServiceObjects(ServiceObjects&& other) noexcept;
  ServiceObjects& operator=(ServiceObjects&& other) noexcept;

  InterfaceMapConstPtr GetService() const;
  ServiceReferenceU GetServiceReference() const;

private:
  friend class BundleContext;

  ServiceObjects(const std::shared_ptr<BundleContextPrivate>& context, const ServiceReferenceU& reference);
};

} // namespace cppmicroservices
