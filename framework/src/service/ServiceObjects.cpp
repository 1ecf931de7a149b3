/*
 * Hands out service objects on behalf of the bundle that owns a context. The private part pairs
 * the context with a reference, and its objects() resolves both anew on each call, so a getter
 * returns null once the bundle or the service has gone. ServiceObjectsBase picks one interface
 * from the resulting map, while the void specialisation returns the whole map.
 */
#include "bundle/bundle_private.h"
#include "service/service_registration_private.h"

#include <cppmicroservices/ServiceObjects.h>

#include <stdexcept>
#include <utility>

namespace cppmicroservices {

class ServiceObjectsBasePrivate {
public:
  ServiceObjectsBasePrivate(std::shared_ptr<BundleContextPrivate> owner, ServiceReferenceBase service)
      : context(std::move(owner)), reference(std::move(service)) {}

  // The objects for the context's bundle: a new one for a prototype service, else the bundle's own.
  InterfaceMapConstPtr objects() const {
    const auto registration = GetPrivate(reference);
    // The lock keeps the bundle alive for the rest of the call; a null context or an expired
    // bundle ends in nullptr below.
    const auto bundle = context ? context->bundle.lock() : nullptr;
    if (!registration || !bundle || !context->valid) {
      return nullptr;
    }
    if (registration->isPrototype()) {
      return registration->obtainPrototype(bundle);
    }
    if (!registration->isRegistered()) {
      return nullptr;
    }
    // The service can be unregistered between the check above and this call, so the exception is
    // turned into the same null result.
    try {
      return registration->obtain(bundle);
    } catch (const std::invalid_argument&) {
      // Unregistered meanwhile.
      return nullptr;
    }
  }

  const std::shared_ptr<BundleContextPrivate> context;
  const ServiceReferenceBase reference;
};

ServiceObjectsBase::ServiceObjectsBase(const std::shared_ptr<BundleContextPrivate>& context,
                                       const ServiceReferenceBase& reference) {
  // Only construction throws for an unusable reference; a service that is unregistered later shows
  // up as null from the getters.
  if (!reference) {
    throw std::invalid_argument("The service reference is invalid");
  }
  d = std::make_unique<ServiceObjectsBasePrivate>(context, reference);
}

// A moved-from object has a null d, which the getters dereference, so it may only be destroyed or
// assigned to.
ServiceObjectsBase::ServiceObjectsBase(ServiceObjectsBase&& other) noexcept = default;
ServiceObjectsBase& ServiceObjectsBase::operator=(ServiceObjectsBase&& other) noexcept = default;
ServiceObjectsBase::~ServiceObjectsBase() = default;

std::shared_ptr<void> ServiceObjectsBase::GetService() const {
  const auto objects = d->objects();
  if (!objects) {
    return nullptr;
  }
  const auto found = objects->find(d->reference.GetInterfaceId());
  // The aliasing constructor points at one interface but shares ownership of the whole map, so the
  // map lives as long as the caller holds the service. An interface id that is not in the map
  // gives null.
  return found != objects->end() ? std::shared_ptr<void>(objects, found->second.get()) : nullptr;
}

InterfaceMapConstPtr ServiceObjectsBase::GetServiceInterfaceMap() const {
  return d->objects();
}

ServiceReferenceBase ServiceObjectsBase::GetReference() const {
  return d->reference;
}

ServiceObjects<void>::ServiceObjects(ServiceObjects&& other) noexcept = default;
ServiceObjects<void>& ServiceObjects<void>::operator=(ServiceObjects&& other) noexcept = default;

ServiceObjects<void>::ServiceObjects(const std::shared_ptr<BundleContextPrivate>& context,
                                     const ServiceReferenceU& reference)
    : ServiceObjectsBase(context, reference) {}

InterfaceMapConstPtr ServiceObjects<void>::GetService() const {
  return GetServiceInterfaceMap();
}

ServiceReferenceU ServiceObjects<void>::GetServiceReference() const {
  return GetReference();
}

} // namespace cppmicroservices
