#pragma once

#include <string>

namespace example {

/// A welcome text built on an IGreeter; provided by ex_welcome.
class IWelcome {
public:
  virtual ~IWelcome() = default;
  virtual std::string welcome() const = 0;
};

} // namespace example
