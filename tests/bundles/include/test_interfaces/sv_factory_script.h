#pragma once

#include <string>

namespace test_interfaces {

// Registered by a test; sv_flaky_factory asks it what to do each time its service is obtained:
// "throw", "null" (return nothing) or anything else (serve an object).
struct SvFactoryScript {
  virtual ~SvFactoryScript() = default;
  virtual std::string next() = 0;
};

} // namespace test_interfaces
