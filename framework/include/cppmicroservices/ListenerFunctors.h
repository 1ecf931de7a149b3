/*
 * Defines the callable types that receive service, bundle and framework events, and three
 * deprecated adapters that wrap an object and one of its member functions as such a callable.
 */
#pragma once

#include "cppmicroservices/FrameworkExport.h"
#include "cppmicroservices/GlobalConfig.h"

#include <functional>

namespace cppmicroservices {

class ServiceEvent;
class BundleEvent;
class FrameworkEvent;

/// What BundleContext::AddServiceListener, AddBundleListener and AddFrameworkListener take.
using ServiceListener = std::function<void(const ServiceEvent&)>;
using BundleListener = std::function<void(const BundleEvent&)>;
using FrameworkListener = std::function<void(const FrameworkEvent&)>;

/// A member function bound to its object, for code written against the older listener calls.
template <class R>
US_DEPRECATED ServiceListener ServiceListenerMemberFunctor(R* receiver,
                                                           void (R::*callback)(const ServiceEvent&)) {
  // The receiver is captured as a plain pointer and is not kept alive, so it must outlive every
  // copy of the listener.
  return [receiver, callback](const ServiceEvent& event) { (receiver->*callback)(event); };
}

// R is deduced from both arguments, so a callback declared in a base class of the receiver needs R
// given explicitly.
template <class R>
US_DEPRECATED BundleListener BundleListenerMemberFunctor(R* receiver,
                                                         void (R::*callback)(const BundleEvent&)) {
  return [receiver, callback](const BundleEvent& event) { (receiver->*callback)(event); };
}

template <class R>
US_DEPRECATED FrameworkListener BindFrameworkListenerToFunctor(R* receiver,
                                                               void (R::*callback)(const FrameworkEvent&)) {
  // A virtual callback runs the receiver's override.
  return [receiver, callback](const FrameworkEvent& event) { (receiver->*callback)(event); };
}

} // namespace cppmicroservices
