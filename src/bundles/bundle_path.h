#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <string>

namespace relay::us_container::detail {

/// The bundle `name` of `directory`: the name joined to the directory (an absolute name replacing
/// it), normalized lexically; an empty name gives the directory as it is. Throws
/// std::invalid_argument when the name is not UTF-8 or when the result does not lie within the
/// directory.
BundlePath bundleInDirectory(const BundlePath& directory, const std::string& name);

} // namespace relay::us_container::detail
