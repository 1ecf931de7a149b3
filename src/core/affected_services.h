#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace relay::us_container::detail {

/// The services of `bundle` and of every bundle that uses them, directly or through others.
/// Each bundle is examined once, so bundles that use each other end the walk.
std::vector<cppmicroservices::ServiceReferenceU> affectedServices(const cppmicroservices::Bundle& bundle);

/// Takes every entry of `held` that holds one of `references` out of it and returns what they
/// held, so that the caller chooses where the objects are given back; the names stay remembered.
std::vector<LoadedService> takeHeld(std::unordered_multimap<std::string, LoadedService>& held,
                                    const std::vector<cppmicroservices::ServiceReferenceU>& references);

} // namespace relay::us_container::detail
