#pragma once

namespace test_interfaces {

// Interfaces the service bundles register under; each service also carries a "tag" property
// that names it.
struct SvAlpha {
  virtual ~SvAlpha() = default;
};

struct SvBeta {
  virtual ~SvBeta() = default;
};

struct SvGamma {
  virtual ~SvGamma() = default;
};

} // namespace test_interfaces
