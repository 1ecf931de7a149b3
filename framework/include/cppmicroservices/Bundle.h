#pragma once

#include "cppmicroservices/AnyMap.h"
#include "cppmicroservices/BundleVersion.h"
#include "cppmicroservices/FrameworkConfig.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cppmicroservices {

class BundleContext;
class BundleResource;
class BundlePrivate;
class CoreBundleContext;
template <class S> class ServiceReference;
using ServiceReferenceU = ServiceReference<void>;

/// A handle to an installed bundle; copies name the same bundle. A default-constructed one is
/// invalid and its operations throw std::invalid_argument.
class US_Framework_EXPORT Bundle {
public:
  using TimeStamp = std::chrono::steady_clock::time_point;

  // Each state has its own bit, so one mask can test several: the states in which GetBundleContext
  // gives a valid context are 0x08 | 0x10 | 0x20 = 0x38.
  enum State : uint32_t {
    STATE_UNINSTALLED = 0x00000001,
    STATE_INSTALLED = 0x00000002,
    STATE_RESOLVED = 0x00000004,
    STATE_STARTING = 0x00000008,
    STATE_STOPPING = 0x00000010,
    STATE_ACTIVE = 0x00000020
  };

  Bundle();
  Bundle(const Bundle&);
  Bundle(Bundle&&) noexcept;
  Bundle& operator=(const Bundle&);
  Bundle& operator=(Bundle&&) noexcept;
  virtual ~Bundle();

  bool operator==(const Bundle& rhs) const;
  bool operator!=(const Bundle& rhs) const;
  /// Orders by bundle id.
  bool operator<(const Bundle& rhs) const;
  explicit operator bool() const;
  Bundle& operator=(std::nullptr_t);

  State GetState() const;
  /// The bundle's context while it is starting, active or stopping; an invalid one otherwise.
  BundleContext GetBundleContext() const;
  long GetBundleId() const;
  std::string GetLocation() const;
  std::string GetSymbolicName() const;
  BundleVersion GetVersion() const;
  const AnyMap& GetHeaders() const;
  /// The headers again, as the older interface gave them.
  US_DEPRECATED std::map<std::string, Any> GetProperties() const;
  /// The header `key`, or an empty Any.
  US_DEPRECATED Any GetProperty(const std::string& key) const;
  US_DEPRECATED std::vector<std::string> GetPropertyKeys() const;
  /// When the bundle was installed, or uninstalled if it was.
  TimeStamp GetLastModified() const;
  std::vector<ServiceReferenceU> GetRegisteredServices() const;
  std::vector<ServiceReferenceU> GetServicesInUse() const;
  /// The resource the bundle carries at `path` (a leading '/' is optional); invalid when none.
  BundleResource GetResource(const std::string& path) const;

  void Start();
  void Start(uint32_t options);
  void Stop();
  void Stop(uint32_t options);
  void Uninstall();

protected:
  explicit Bundle(const std::shared_ptr<BundlePrivate>& d);

  // Both pointers share ownership, so a stored handle prolongs the life of what they point to.
  std::shared_ptr<BundlePrivate> d;
  std::shared_ptr<CoreBundleContext> c;

  friend Bundle MakeBundle(const std::shared_ptr<BundlePrivate>&);
  friend std::shared_ptr<BundlePrivate> GetPrivate(const Bundle&);
};

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const Bundle& bundle);
US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, Bundle::State state);

} // namespace cppmicroservices

// The macro opens namespace std itself, so it has to stay outside cppmicroservices.
US_HASH_FUNCTION_BEGIN(cppmicroservices::Bundle)
return std::hash<long>()(arg.GetBundleId());
US_HASH_FUNCTION_END
