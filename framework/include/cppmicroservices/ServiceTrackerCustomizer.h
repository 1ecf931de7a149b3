#pragma once

#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/ServiceReference.h"

#include <memory>
#include <stdexcept>

namespace cppmicroservices {

namespace detail {

/// The three calls a ServiceTracker makes as services come, change and go; `Param` is the type
/// of the object tracked for each service.
template <class S, class Param> struct ServiceTrackerCallbacks {
  using TrackedParamType = Param;

  virtual ~ServiceTrackerCallbacks() = default;

  /// The object to track for a service that starts matching, or null not to track it.
  virtual std::shared_ptr<Param> AddingService(const ServiceReference<S>& reference) = 0;
  virtual void ModifiedService(const ServiceReference<S>& reference,
                               const std::shared_ptr<Param>& service) = 0;
  virtual void RemovedService(const ServiceReference<S>& reference,
                              const std::shared_ptr<Param>& service) = 0;
};

[[noreturn]] inline void requireCustomizer() {
  throw std::runtime_error(
      "A custom ServiceTrackerCustomizer instance is required for custom tracked objects.");
}

} // namespace detail

/// Customizes what a ServiceTracker<S, T> tracks: an object of type T for each service of
/// interface S (T = S: the service itself; S = void: any service, by its interface map).
template <class S, class T = S> struct ServiceTrackerCustomizer : detail::ServiceTrackerCallbacks<S, T> {
  struct TypeTraits {
    using ServiceType = S;
    using TrackedType = T;
    using TrackedParamType = T;

    static std::shared_ptr<TrackedType> ConvertToTrackedType(const std::shared_ptr<S>&) {
      detail::requireCustomizer();
    }
  };
  using TrackedParamType = typename TypeTraits::TrackedParamType;
};

template <class S> struct ServiceTrackerCustomizer<S, S> : detail::ServiceTrackerCallbacks<S, S> {
  struct TypeTraits {
    using ServiceType = S;
    using TrackedType = S;
    using TrackedParamType = S;

    static std::shared_ptr<S> ConvertToTrackedType(const std::shared_ptr<S>& t) { return t; }
  };
  using TrackedParamType = typename TypeTraits::TrackedParamType;
};

template <class T> struct ServiceTrackerCustomizer<void, T> : detail::ServiceTrackerCallbacks<void, T> {
  struct TypeTraits {
    using ServiceType = void;
    using TrackedType = T;
    using TrackedParamType = T;

    static std::shared_ptr<T> ConvertToTrackedType(const InterfaceMapConstPtr&) {
      detail::requireCustomizer();
    }
  };
  using S = void;
  using TrackedParamType = typename TypeTraits::TrackedParamType;
};

template <>
struct ServiceTrackerCustomizer<void, void> : detail::ServiceTrackerCallbacks<void, const InterfaceMap> {
  struct TypeTraits {
    using ServiceType = void;
    using TrackedType = void;
    using TrackedParamType = const InterfaceMap;

    static std::shared_ptr<TrackedParamType>
    ConvertToTrackedType(const std::shared_ptr<TrackedParamType>& t) {
      return t;
    }
  };
  using S = void;
  using T = void;
  using TrackedParamType = TypeTraits::TrackedParamType;
};

} // namespace cppmicroservices
