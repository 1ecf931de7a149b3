#pragma once

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>

#include <string>

namespace fl {

/// Registered by fl_provider with the property "component.name" = "fl.greeter", as Declarative
/// Services names a component's service; "mood" is a property a test changes.
struct Greeter {
  virtual ~Greeter() = default;
  virtual std::string greet() const = 0;
};

/// Registered by fl_provider: changes its Greeter's registration on demand, on the calling thread.
struct Control {
  virtual ~Control() = default;
  /// Unregisters the greeter and registers a new one (a new service id) with the same properties.
  virtual void reregister() = 0;
  /// Unregisters the greeter, registering none.
  virtual void withdraw() = 0;
  /// Registers a Late service, once.
  virtual void registerLate() = 0;
  /// Sets the greeter's "mood" property.
  virtual void setMood(const std::string& mood) = 0;
};

/// Registered by fl_provider's registerLate.
struct Late {
  virtual ~Late() = default;
};

/// Registered by fl_dependent while it is bound to a Greeter, with "component.name" = "fl.user",
/// as a component with a static reference is: a new registration for each greeter it binds.
struct User {
  virtual ~User() = default;
  /// What its greeter says.
  virtual std::string greeting() const = 0;
};

/// Registered by fl_caller, each on a thread its activator starts and waits for.
struct Called {
  virtual ~Called() = default;
};

/// Registered by a test: fl_caller's activator calls it from its Start after its Called service is
/// registered, on the thread that runs the activator.
struct Hook {
  virtual ~Hook() = default;
  virtual void started() = 0;
};

} // namespace fl
