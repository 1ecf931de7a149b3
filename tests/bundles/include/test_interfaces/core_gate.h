#pragma once

namespace test_interfaces {

/// Registered by a test to hold a bundle's activator inside its Start until the test lets it go.
class CoreGate {
public:
  virtual ~CoreGate() = default;
  /// Called by the activator from its Start; returns when the test opens the gate.
  virtual void pass() = 0;
};

} // namespace test_interfaces
