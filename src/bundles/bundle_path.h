#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <string>

namespace relay::us_container::detail {

/// The path to install for the bundle `name` of `directory`. An empty name gives the directory;
/// a relative name is joined to it as written; an absolute name is taken as written when, with
/// links resolved, it lies within the resolved directory or is the target of a link placed in
/// it. Throws std::invalid_argument when the name is not UTF-8, has a ".." component, or is an
/// absolute path elsewhere.
BundlePath bundleInDirectory(const BundlePath& directory, const std::string& name);

} // namespace relay::us_container::detail
