#pragma once

#include "cppmicroservices/AnyMap.h"
#include "cppmicroservices/FrameworkConfig.h"
#include "cppmicroservices/IllegalStateException.h"
#include "cppmicroservices/ListenerFunctors.h"
#include "cppmicroservices/ListenerToken.h"
#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/ServiceRegistration.h"

#include <memory>
#include <string>
#include <vector>

namespace cppmicroservices {

class Bundle;
class BundleContextPrivate;
class CoreBundleContext;
class ServiceFactory;
template <class S> class ServiceObjects;

/// A bundle's view of the framework, valid while the bundle is starting, active or stopping.
/// Calls on an invalid context throw IllegalStateException.
class US_Framework_EXPORT BundleContext {
public:
  BundleContext();

  bool operator==(const BundleContext& rhs) const;
  bool operator!=(const BundleContext& rhs) const;
  bool operator<(const BundleContext& rhs) const;
  explicit operator bool() const;
  BundleContext& operator=(std::nullptr_t);

  Bundle GetBundle() const;
  Bundle GetBundle(long id) const;
  std::vector<Bundle> GetBundles(const std::string& location) const;
  std::vector<Bundle> GetBundles() const;

  [[nodiscard]] ServiceRegistrationU
  RegisterService(const InterfaceMapConstPtr& service,
                  const ServiceProperties& properties = ServiceProperties());

  template <class I1, class... Interfaces, class Impl>
  ServiceRegistration<I1, Interfaces...>
  RegisterService(const std::shared_ptr<Impl>& impl,
                  const ServiceProperties& properties = ServiceProperties()) {
    InterfaceMapConstPtr servicePointers = MakeInterfaceMap<I1, Interfaces...>(impl);
    return RegisterServiceInOrder(servicePointers, detail::InterfaceNames<I1, Interfaces...>(), properties);
  }

  template <class I1, class... Interfaces>
  ServiceRegistration<I1, Interfaces...>
  RegisterService(const std::shared_ptr<ServiceFactory>& factory,
                  const ServiceProperties& properties = ServiceProperties()) {
    InterfaceMapConstPtr servicePointers = MakeInterfaceMap<I1, Interfaces...>(factory);
    return RegisterServiceInOrder(servicePointers, detail::InterfaceNames<I1, Interfaces...>(), properties);
  }

  /// The services offering `clazz` (every service when empty) that match the LDAP `filter`.
  /// Throws std::invalid_argument for an invalid filter.
  std::vector<ServiceReferenceU> GetServiceReferences(const std::string& clazz,
                                                      const std::string& filter = std::string());

  template <class S>
  std::vector<ServiceReference<S>> GetServiceReferences(const std::string& filter = std::string()) {
    std::vector<ServiceReference<S>> result;
    for (const auto& reference : GetServiceReferences(us_service_interface_iid<S>(), filter)) {
      result.push_back(ServiceReference<S>(reference));
    }
    return result;
  }

  ServiceReferenceU GetServiceReference(const std::string& clazz);

  template <class S> ServiceReference<S> GetServiceReference() {
    return ServiceReference<S>(GetServiceReference(us_service_interface_iid<S>()));
  }

  /// The object of the reference's interface; this context's bundle uses the service while the
  /// returned pointer, or a copy, lives.
  std::shared_ptr<void> GetService(const ServiceReferenceBase& reference);
  InterfaceMapConstPtr GetService(const ServiceReferenceU& reference);

  template <class S> std::shared_ptr<S> GetService(const ServiceReference<S>& reference) {
    const ServiceReferenceBase& base = reference;
    return std::static_pointer_cast<S>(GetService(base));
  }

  /// Calls `listener` with every service event whose service matches the LDAP `filter` (every
  /// one when empty), until removed or this context's bundle stops. Throws std::invalid_argument
  /// for an invalid filter.
  ListenerToken AddServiceListener(const ServiceListener& listener,
                                   const std::string& filter = std::string());
  ListenerToken AddBundleListener(const BundleListener& listener);
  ListenerToken AddFrameworkListener(const FrameworkListener& listener);
  /// Takes out the listener this context added under `token`; any other token is ignored.
  void RemoveListener(ListenerToken token);

  /// The service's objects for this context's bundle (include ServiceObjects.h to use it).
  template <class S> ServiceObjects<S> GetServiceObjects(const ServiceReference<S>& reference) {
    if (!d) {
      throw IllegalStateException("The bundle context is no longer valid");
    }
    return ServiceObjects<S>(d, reference);
  }

  std::vector<Bundle>
  InstallBundles(const std::string& location,
                 const AnyMap& bundleManifest = AnyMap(any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS));

private:
  friend BundleContext MakeBundleContext(const std::shared_ptr<BundleContextPrivate>&);
  friend std::shared_ptr<BundleContextPrivate> GetPrivate(const BundleContext&);

  explicit BundleContext(std::shared_ptr<BundleContextPrivate> ctx);

  ServiceRegistrationU RegisterServiceInOrder(const InterfaceMapConstPtr& service,
                                              const std::vector<std::string>& interfaceNames,
                                              const ServiceProperties& properties);

  std::shared_ptr<BundleContextPrivate> d;
  // Keeps the framework alive while the handle exists.
  std::shared_ptr<CoreBundleContext> c;
};

} // namespace cppmicroservices
