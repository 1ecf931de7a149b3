#pragma once

#include <string>

namespace example {

/// Says hello; provided by ex_greeter.
class IGreeter {
public:
  virtual ~IGreeter() = default;
  virtual std::string greet(const std::string& who) const = 0;
};

} // namespace example
