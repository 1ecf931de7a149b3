#include "bundle/bundle_private.h"
#include "core/core_bundle_context.h"
#include "service/service_registration_private.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/ServiceException.h>
#include <cppmicroservices/ServiceFactory.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

namespace cppmicroservices {

namespace {

// The deleter of a handed-out interface map: the last copy going ends the bundle's use. It keeps
// the object alive itself, so holders outliving the registration or the framework stay safe.
struct UseReleaser {
  std::weak_ptr<ServiceRegistrationBasePrivate> registration;
  long bundleId;
  std::uint64_t token;
  InterfaceMapConstPtr object;

  void operator()(const InterfaceMap*) {
    const InterfaceMapConstPtr keep = std::move(object);
    if (const auto owner = registration.lock()) {
      owner->release(bundleId, token);
    }
  }
};

// The deleter of a prototype object: its last pointer going gives it back to the factory.
struct PrototypeReleaser {
  std::weak_ptr<ServiceRegistrationBasePrivate> registration;
  std::uint64_t token;
  InterfaceMapConstPtr object;

  void operator()(const InterfaceMap*) {
    const InterfaceMapConstPtr keep = std::move(object);
    if (const auto owner = registration.lock()) {
      owner->releasePrototype(token);
    }
  }
};

// A factory's failure, told to the framework listeners as FRAMEWORK_ERROR naming the using bundle,
// in the installed framework's words.
void reportFactoryFailure(const ServiceRegistrationBasePrivate& registration,
                          const std::shared_ptr<BundlePrivate>& user, const std::string& message,
                          const std::exception_ptr& failure) {
  const auto core = registration.core.lock();
  if (!core || !user) {
    return;
  }
  core->listeners.frameworkEvent(
      FrameworkEvent(FrameworkEvent::FRAMEWORK_ERROR, MakeBundle(user), message, failure));
}

void reportFactoryException(const ServiceRegistrationBasePrivate& registration,
                            const std::shared_ptr<BundlePrivate>& user, const std::string& message) {
  try {
    throw;
  } catch (const std::exception& e) {
    reportFactoryFailure(
        registration, user, message,
        std::make_exception_ptr(ServiceException(e.what(), ServiceException::FACTORY_EXCEPTION)));
  } catch (...) {
    // Nothing to tell of it.
  }
}

void ungetQuietly(const std::shared_ptr<ServiceFactory>& factory, const ServiceUse& use,
                  const std::shared_ptr<ServiceRegistrationBasePrivate>& registration) {
  if (!factory || !use.object) {
    return;
  }
  const auto user = use.bundle.lock();
  try {
    factory->UngetService(MakeBundle(user), MakeServiceRegistration(registration), use.object);
  } catch (...) {
    // A failing UngetService must not stop the others or the caller's release.
    reportFactoryException(*registration, user, "ServiceFactory threw an exception");
  }
}

// Tells of a factory that made nothing; true when it did.
bool checkMade(const ServiceRegistrationBasePrivate& registration, const std::shared_ptr<BundlePrivate>& user,
               const InterfaceMapConstPtr& made) {
  if (made && !made->empty()) {
    return true;
  }
  const std::string message = "ServiceFactory returned an empty or nullptr interface map.";
  reportFactoryFailure(registration, user, message,
                       std::make_exception_ptr(ServiceException(message, ServiceException::FACTORY_ERROR)));
  return false;
}

std::optional<InterfaceMapConstPtr> currentHold(const std::map<long, ServiceUse>& uses, long bundleId) {
  const auto found = uses.find(bundleId);
  if (found == uses.end() || found->second.handed.expired()) {
    return std::nullopt;
  }
  auto held = found->second.handed.lock();
  if (held.use_count() == 0) {
    return std::nullopt;
  }
  return held;
}

} // namespace

InterfaceMapConstPtr ServiceRegistrationBasePrivate::obtain(const std::shared_ptr<BundlePrivate>& user) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!registered_) {
    throw std::invalid_argument(detail::invalidReferenceForGetService);
  }
  if (auto held = currentHold(uses_, user->id)) {
    return *held;
  }
  if (!factoryScoped_) {
    return obtainSingleton(user);
  }
  return obtainFromFactory(lock, user);
}

InterfaceMapConstPtr
ServiceRegistrationBasePrivate::obtainSingleton(const std::shared_ptr<BundlePrivate>& user) {
  return handOut(user, service_);
}

InterfaceMapConstPtr
ServiceRegistrationBasePrivate::obtainFromFactory(std::unique_lock<std::mutex>& lock,
                                                  const std::shared_ptr<BundlePrivate>& user) {
  const auto serviceFactory = factory_;
  lock.unlock();
  const auto self = shared_from_this();
  InterfaceMapConstPtr made;
  bool threw = false;
  try {
    made = serviceFactory->GetService(MakeBundle(user), MakeServiceRegistration(self));
  } catch (...) {
    // As in the real framework, a factory that throws is reported and taken as one that returned
    // nothing: the bundle counts as a user, and the next GetService asks the factory again.
    reportFactoryException(*this, user, "ServiceFactory threw an unknown exception.");
    threw = true;
  }
  if (!threw) {
    checkMade(*this, user, made);
  }
  // Another thread may have withdrawn the service or served this bundle while the factory ran.
  const ServiceUse unused{user, {}, 0, made};
  lock.lock();
  if (!registered_) {
    lock.unlock();
    ungetQuietly(serviceFactory, unused, self);
    throw std::invalid_argument(detail::invalidReferenceForGetService);
  }
  if (auto held = currentHold(uses_, user->id)) {
    // The object made here was never handed out, so, as in the real framework, it is dropped
    // (after the lock is left) and not given back to the factory.
    lock.unlock();
    return *held;
  }
  InterfaceMapConstPtr handed;
  if (made) {
    handed = handOut(user, made);
  } else {
    // Like the real framework, the bundle counts as a user of a null object until it stops or the
    // service goes, as nothing it could release comes back.
    recordUse(user->id, ServiceUse{user, {}, nextToken_++, nullptr});
  }
  lock.unlock();
  return handed;
}

InterfaceMapConstPtr ServiceRegistrationBasePrivate::handOut(const std::shared_ptr<BundlePrivate>& user,
                                                             InterfaceMapConstPtr object) {
  const auto token = nextToken_++;
  const InterfaceMap* raw = object.get();
  InterfaceMapConstPtr handed(raw, UseReleaser{weak_from_this(), user->id, token, object});
  recordUse(user->id, ServiceUse{user, handed, token, factoryScoped_ ? std::move(object) : nullptr});
  return handed;
}

void ServiceRegistrationBasePrivate::recordUse(long bundleId, ServiceUse use) {
  auto& slot = uses_[bundleId];
  // An object still in the slot has lost its last pointer, whose release has not reached the lock
  // yet: that release gives it back, so the factory hears of it on the thread that let go.
  if (slot.object) {
    retiring_.push_back(std::move(slot));
  }
  slot = std::move(use);
}

void ServiceRegistrationBasePrivate::release(long bundleId, std::uint64_t token) {
  std::vector<ServiceUse> ended;
  std::shared_ptr<ServiceFactory> serviceFactory;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = uses_.find(bundleId);
    if (found != uses_.end() && found->second.token == token) {
      ended.push_back(std::move(found->second));
      uses_.erase(found);
    } else {
      const auto retired = std::find_if(retiring_.begin(), retiring_.end(),
                                        [token](const ServiceUse& use) { return use.token == token; });
      if (retired == retiring_.end()) {
        return;
      }
      ended.push_back(std::move(*retired));
      retiring_.erase(retired);
    }
    serviceFactory = factory_;
  }
  giveBack(std::move(serviceFactory), std::move(ended));
}

InterfaceMapConstPtr
ServiceRegistrationBasePrivate::obtainPrototype(const std::shared_ptr<BundlePrivate>& user) {
  std::shared_ptr<ServiceFactory> serviceFactory;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!registered_) {
      return nullptr;
    }
    serviceFactory = factory_;
  }
  const auto self = shared_from_this();
  InterfaceMapConstPtr made;
  try {
    made = serviceFactory->GetService(MakeBundle(user), MakeServiceRegistration(self));
  } catch (...) {
    reportFactoryException(*this, user, "ServiceFactory threw an unknown exception.");
    return nullptr;
  }
  if (!checkMade(*this, user, made)) {
    return nullptr;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!registered_) {
    lock.unlock();
    ungetQuietly(serviceFactory, ServiceUse{user, {}, 0, made}, self);
    return nullptr;
  }
  const auto token = nextToken_++;
  prototypes_.push_back(ServiceUse{user, {}, token, made});
  const InterfaceMap* raw = made.get();
  return InterfaceMapConstPtr(raw, PrototypeReleaser{weak_from_this(), token, made});
}

void ServiceRegistrationBasePrivate::releasePrototype(std::uint64_t token) {
  std::vector<ServiceUse> ended;
  std::shared_ptr<ServiceFactory> serviceFactory;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(prototypes_.begin(), prototypes_.end(),
                                    [token](const ServiceUse& use) { return use.token == token; });
    if (found == prototypes_.end()) {
      return;
    }
    ended.push_back(std::move(*found));
    prototypes_.erase(found);
    serviceFactory = factory_;
  }
  giveBack(std::move(serviceFactory), std::move(ended));
}

void ServiceRegistrationBasePrivate::dropUser(long bundleId) {
  std::vector<ServiceUse> ended;
  std::shared_ptr<ServiceFactory> serviceFactory;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = uses_.find(bundleId);
    if (found != uses_.end()) {
      ended.push_back(std::move(found->second));
      uses_.erase(found);
    }
    const auto held =
        std::stable_partition(prototypes_.begin(), prototypes_.end(), [bundleId](const ServiceUse& use) {
          const auto bundle = use.bundle.lock();
          return bundle && bundle->id != bundleId;
        });
    std::move(held, prototypes_.end(), std::back_inserter(ended));
    prototypes_.erase(held, prototypes_.end());
    if (ended.empty()) {
      return;
    }
    serviceFactory = factory_;
  }
  giveBack(std::move(serviceFactory), std::move(ended));
}

void ServiceRegistrationBasePrivate::giveBack(std::shared_ptr<ServiceFactory> serviceFactory,
                                              std::vector<ServiceUse> ended) {
  const auto self = shared_from_this();
  for (const auto& use : ended) {
    ungetQuietly(serviceFactory, use, self);
  }
}

bool ServiceRegistrationBasePrivate::usedBy(long bundleId) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return uses_.count(bundleId) != 0 ||
         std::any_of(prototypes_.begin(), prototypes_.end(), [bundleId](const ServiceUse& use) {
           const auto bundle = use.bundle.lock();
           return bundle && bundle->id == bundleId;
         });
}

std::vector<std::shared_ptr<BundlePrivate>> ServiceRegistrationBasePrivate::users() const {
  std::vector<std::shared_ptr<BundlePrivate>> result;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : uses_) {
    if (auto bundle = entry.second.bundle.lock()) {
      result.push_back(std::move(bundle));
    }
  }
  return result;
}

} // namespace cppmicroservices
