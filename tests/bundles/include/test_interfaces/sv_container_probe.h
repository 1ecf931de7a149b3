#pragma once

namespace test_interfaces {

// Registered by a test to let the factory bundle reach the container while a service object is
// given back: the bundle runs callContainer() on a thread of its own, waits a bounded time for it
// and reports whether it returned.
struct SvContainerProbe {
  virtual ~SvContainerProbe() = default;
  virtual void callContainer() = 0;
  virtual void released(bool callReturned) = 0;
};

} // namespace test_interfaces
