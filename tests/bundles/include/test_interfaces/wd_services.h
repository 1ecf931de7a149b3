#pragma once

#include <string>

namespace wd {

/// Registered by the two builds of wd_versioned, with the property "build" ("v1" or "v2").
struct IVersioned {
  virtual ~IVersioned() = default;
  /// The build whose code runs.
  virtual std::string build() const = 0;
};

/// Registered by a test to hold a build of wd_versioned inside its Start.
struct IStartGate {
  virtual ~IStartGate() = default;
  /// Called from the Start of build `build`; returns when the test lets it go on.
  virtual void starting(const std::string& build) = 0;
};

/// Registered by wd_dependent, which obtains an IVersioned when it starts and holds it while active.
struct IDependent {
  virtual ~IDependent() = default;
  /// The build of the IVersioned it found when it started; empty when there was none.
  virtual std::string providerBuild() const = 0;
};

} // namespace wd
