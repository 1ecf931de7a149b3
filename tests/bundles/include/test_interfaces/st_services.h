#pragma once

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>

#include <string>

namespace st {

/// Registered by the st_plain_ bundles, which never call the container.
struct Plain {
  virtual ~Plain() = default;
};

/// Registered by the st_caller_ bundles, whose activators call back into the container.
struct Caller {
  virtual ~Caller() = default;
};

/// Registered by st_caller_b as a service factory, whose objects tell the test's hook when they
/// are given back.
struct Released {
  virtual ~Released() = default;
};

/// Registered by the stress test. The st_caller_ bundles call it from their activators' Start
/// (after registering their service) and Stop, on the thread that runs the activator, and
/// st_caller_b's factory calls `released` on the thread that gives its object back; it calls
/// the container from there.
struct ContainerHook {
  virtual ~ContainerHook() = default;
  virtual void started(const std::string& bundle) = 0;
  virtual void stopping(const std::string& bundle) = 0;
  virtual void released(const std::string& bundle) = 0;
};

/// Runs `event` on the test's hook, if one is registered.
template <class Event>
void callHook(cppmicroservices::BundleContext context, Event event, const std::string& bundle) {
  if (const auto reference = context.GetServiceReference<ContainerHook>()) {
    if (const auto hook = context.GetService(reference)) {
      ((*hook).*event)(bundle);
    }
  }
}

} // namespace st
