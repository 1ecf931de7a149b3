/*
 * Declares two independent service interfaces, each with one method returning text.
 */
#pragma once

#include <string>

namespace rp {

struct IGreeter {
  virtual ~IGreeter() = default;
  virtual std::string greet() const = 0;
};

struct IFarewell {
  virtual ~IFarewell() = default;
  virtual std::string farewell() const = 0;
};

} // namespace rp
