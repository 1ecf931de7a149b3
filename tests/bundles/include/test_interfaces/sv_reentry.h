#pragma once

namespace test_interfaces {

// Registered by sv_reentrant_pair (tags "r1", "r2") and, as a service factory with ranking 10,
// by sv_reentrant_factory (tag "t").
struct SvReentrant {
  virtual ~SvReentrant() = default;
};

// Registered by a test: sv_reentrant_factory calls obtaining() each time its factory makes an
// object, before handing it out, so that the test can call the container from inside GetService.
struct SvReentryProbe {
  virtual ~SvReentryProbe() = default;
  virtual void obtaining() = 0;
};

} // namespace test_interfaces
