#pragma once

#include <string>

// The interfaces of the Declarative Services bundles ds_provider and ds_user.
namespace demo {

struct IGreeter {
  virtual ~IGreeter() = default;
  /// The configured greeting ("greeting", default "hello") and which activation made the object
  /// that says it ("hello #3"; "#0" without a recorder).
  virtual std::string greet() = 0;
};

struct IFarewell {
  virtual ~IFarewell() = default;
  virtual std::string farewell() = 0;
};

/// A component of ds_user: "kind" is static, dynamic or greedy, as its reference to IGreeter.
struct IUser {
  virtual ~IUser() = default;
  /// What its greeter says, or "no greeter".
  virtual std::string greeting() = 0;
};

/// Registered by a test: the components tell it each activation and deactivation by name.
struct IActivations {
  virtual ~IActivations() = default;
  /// Returns how many activations of any component it was told so far, this one included: a
  /// number that tells objects apart across every copy of a bundle's library.
  virtual long activated(const std::string& component) = 0;
  virtual void deactivated(const std::string& component) = 0;
};

} // namespace demo
