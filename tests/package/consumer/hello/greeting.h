#pragma once

#include <string>

namespace hello {

/// The bundle's two services; each is meant to be held on one platform only.
struct ILinuxGreeting {
  virtual ~ILinuxGreeting() = default;
  virtual std::string text() const = 0;
};

struct IWindowsGreeting {
  virtual ~IWindowsGreeting() = default;
  virtual std::string text() const = 0;
};

} // namespace hello
