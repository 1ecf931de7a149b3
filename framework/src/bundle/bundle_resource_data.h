#pragma once

#include "cppmicroservices/BundleResource.h"

#include <string>

namespace cppmicroservices {

/// What a BundleResource reads: its path within the bundle (no leading '/') and its bytes.
struct BundleResource::Data {
  std::string path;
  std::string bytes;
};

} // namespace cppmicroservices
