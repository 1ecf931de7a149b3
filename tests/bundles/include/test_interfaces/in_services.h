/*
 * Declares two empty service interfaces, told apart by type alone.
 */
#pragma once

namespace in {

struct IProvided {
  virtual ~IProvided() = default;
};

struct IPlain {
  virtual ~IPlain() = default;
};

} // namespace in
