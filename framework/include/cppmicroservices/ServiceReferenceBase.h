#pragma once

#include "cppmicroservices/Any.h"
#include "cppmicroservices/FrameworkConfig.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cppmicroservices {

class Bundle;
class ServiceRegistrationBasePrivate;

/// Names one service registration. It tests false once the service is unregistered, yet still
/// answers its properties.
class US_Framework_EXPORT ServiceReferenceBase {
public:
  ServiceReferenceBase(const ServiceReferenceBase& ref);
  ~ServiceReferenceBase();

  explicit operator bool() const;
  ServiceReferenceBase& operator=(std::nullptr_t);
  ServiceReferenceBase& operator=(const ServiceReferenceBase& reference);

  Any GetProperty(const std::string& key) const;
  void GetPropertyKeys(std::vector<std::string>& keys) const;
  std::vector<std::string> GetPropertyKeys() const;
  Bundle GetBundle() const;
  std::vector<Bundle> GetUsingBundles() const;
  std::string GetInterfaceId() const;
  bool IsConvertibleTo(const std::string& interfaceid) const;

  /// Lower ranking first; at equal ranking the later registration (higher id) first.
  bool operator<(const ServiceReferenceBase& reference) const;
  /// Same registration.
  bool operator==(const ServiceReferenceBase& reference) const;

private:
  friend class BundleContext;
  friend class Bundle;
  friend class ServiceRegistrationBase;
  friend struct ::std::hash<ServiceReferenceBase>;
  template <class S> friend class ServiceReference;
  friend ServiceReferenceBase
  MakeServiceReference(std::shared_ptr<ServiceRegistrationBasePrivate> registration,
                       const std::string& interfaceId);
  friend std::shared_ptr<ServiceRegistrationBasePrivate> GetPrivate(const ServiceReferenceBase&);

  ServiceReferenceBase();
  ServiceReferenceBase(std::shared_ptr<ServiceRegistrationBasePrivate> registration, std::string interfaceId);

  std::size_t Hash() const;
  void SetInterfaceId(const std::string& interfaceId);

  std::shared_ptr<ServiceRegistrationBasePrivate> d;
  std::string interfaceId;
};

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const ServiceReferenceBase& serviceRef);

} // namespace cppmicroservices

US_HASH_FUNCTION_BEGIN(cppmicroservices::ServiceReferenceBase)
return arg.Hash();
US_HASH_FUNCTION_END
