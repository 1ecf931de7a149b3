#pragma once

#include <string>

namespace test_interfaces {

// Registered by a test; the factory bundle reports each service object given back to it.
struct SvReleaseRecorder {
  virtual ~SvReleaseRecorder() = default;
  virtual void released(const std::string& tag) = 0;
};

} // namespace test_interfaces
