#pragma once

#include <cppmicroservices/Any.h>
#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceProperties.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cppmicroservices {

class BundlePrivate;
class CoreBundleContext;
class ServiceFactory;
class ServiceReferenceBase;
class ServiceRegistrationBase;

namespace detail {
class LdapFilter;

/// GetService's refusal of a default-constructed or unregistered reference.
inline constexpr const char* invalidReferenceForGetService =
    "Default constructed ServiceReference is not a valid input to GetService()";
} // namespace detail

/// One bundle's use of a service: the pointer handed out (watched, never owned: its release ends
/// the use) and, for a factory service, the object the factory made for that bundle.
struct ServiceUse {
  std::weak_ptr<BundlePrivate> bundle;
  std::weak_ptr<const InterfaceMap> handed;
  std::uint64_t token = 0;
  InterfaceMapConstPtr object;
};

/// A registered service. Its own mutex guards everything that changes; the registry takes its
/// mutex before this one, never after. No user code runs under it.
class ServiceRegistrationBasePrivate : public std::enable_shared_from_this<ServiceRegistrationBasePrivate> {
public:
  ServiceRegistrationBasePrivate(std::weak_ptr<CoreBundleContext> framework,
                                 const std::shared_ptr<BundlePrivate>& registrant, long serviceId,
                                 std::vector<std::string> interfaces, InterfaceMapConstPtr object,
                                 ServiceProperties initial, std::vector<std::string> orderedKeys);
  ~ServiceRegistrationBasePrivate();
  ServiceRegistrationBasePrivate(const ServiceRegistrationBasePrivate&) = delete;
  ServiceRegistrationBasePrivate& operator=(const ServiceRegistrationBasePrivate&) = delete;

  const std::weak_ptr<CoreBundleContext> core;
  const std::weak_ptr<BundlePrivate> owner;
  const long ownerId;
  const long id;
  const std::vector<std::string> objectClasses;

  bool isRegistered() const;
  /// True for the one caller that gets to withdraw the service.
  bool beginUnregistering() { return !unregistering_.exchange(true); }
  bool isFactory() const { return factoryScoped_; }
  bool isPrototype() const { return prototypeScoped_; }
  int ranking() const;
  Any property(const std::string& key) const;
  std::vector<std::string> propertyKeys() const;
  bool matches(const detail::LdapFilter& filter) const;
  void setProperties(ServiceProperties properties);

  /// The interface id a reference gets when none was asked for.
  const std::string& defaultInterfaceId() const;

  /// The interface map for `user`, shared by all of that bundle's holds; throws
  /// std::invalid_argument once unregistered. Calls the factory outside the lock.
  InterfaceMapConstPtr obtain(const std::shared_ptr<BundlePrivate>& user);
  /// Ends the use `token` of bundle `bundleId` when it is still the current one.
  void release(long bundleId, std::uint64_t token);
  /// A new object from the prototype factory for `user`, given back when its last pointer goes,
  /// when `user` stops or when the service goes; null once unregistered or when the factory
  /// fails.
  InterfaceMapConstPtr obtainPrototype(const std::shared_ptr<BundlePrivate>& user);
  void releasePrototype(std::uint64_t token);
  /// Ends bundle `bundleId`'s use now, whatever it still holds.
  void dropUser(long bundleId);
  bool usedBy(long bundleId) const;
  std::vector<std::shared_ptr<BundlePrivate>> users() const;

  /// Marks the service unregistered; false if it already was. Gives back what users and the
  /// registration held, running the factory and destructors after the lock is left.
  bool withdraw();

  /// Builds the full property set of a new registration.
  static ServiceProperties makeProperties(const ServiceProperties& given, long id,
                                          const std::vector<std::string>& objectClasses,
                                          const std::string& scope);
  /// "prototype" for a PrototypeServiceFactory, "bundle" for another factory, else "singleton".
  static const std::string& scopeOf(const InterfaceMap& service);
  /// The keys of that set in the order GetPropertyKeys gives them, as in the real framework: the
  /// scope, the id and the interfaces first, then the caller's keys in the order of `given`.
  static std::vector<std::string> keyOrder(const ServiceProperties& given);

private:
  // These expect the lock held. obtainSingleton hands out the one object all bundles share;
  // obtainFromFactory leaves the lock while the factory makes the bundle's own object, and returns
  // with the lock left.
  InterfaceMapConstPtr obtainSingleton(const std::shared_ptr<BundlePrivate>& user);
  InterfaceMapConstPtr obtainFromFactory(std::unique_lock<std::mutex>& lock,
                                         const std::shared_ptr<BundlePrivate>& user);
  // Records `user`'s use of `object` and returns the pointer handed out for it, whose last copy
  // going ends the use.
  InterfaceMapConstPtr handOut(const std::shared_ptr<BundlePrivate>& user, InterfaceMapConstPtr object);
  // Makes `use` bundle `bundleId`'s current use. Called only when the bundle holds no pointer to
  // the one it supersedes; that one's object, if any, moves to `retiring_`.
  void recordUse(long bundleId, ServiceUse use);
  void giveBack(std::shared_ptr<ServiceFactory> factory, std::vector<ServiceUse> uses);

  const bool factoryScoped_;
  const bool prototypeScoped_;
  std::atomic<bool> unregistering_{false};
  mutable std::mutex mutex_;
  ServiceProperties properties_;
  std::vector<std::string> keys_;
  int rank_ = 0;
  bool registered_ = true;
  InterfaceMapConstPtr service_;
  std::shared_ptr<ServiceFactory> factory_;
  std::map<long, ServiceUse> uses_;
  // Uses whose last pointer went while another thread of the bundle already obtained anew; each
  // waits here for its own release to give it back.
  std::vector<ServiceUse> retiring_;
  // The prototype objects handed out and not yet given back, whoever holds them.
  std::vector<ServiceUse> prototypes_;
  std::uint64_t nextToken_ = 1;
};

ServiceReferenceBase MakeServiceReference(std::shared_ptr<ServiceRegistrationBasePrivate> registration,
                                          const std::string& interfaceId);
std::shared_ptr<ServiceRegistrationBasePrivate> GetPrivate(const ServiceReferenceBase& reference);
ServiceRegistrationBase MakeServiceRegistration(std::shared_ptr<ServiceRegistrationBasePrivate> registration);

} // namespace cppmicroservices
