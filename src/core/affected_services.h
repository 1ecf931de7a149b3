#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace relay::us_container::detail {

/// The services of each bundle examined, one list per bundle in the order examined, each as the
/// framework returned it: copying a reference costs the installed framework a lock.
using ServiceLists = std::vector<std::vector<cppmicroservices::ServiceReferenceU>>;

/// Held entries taken out of the container's map whole, each with its name and its service.
using TakenEntries = std::vector<std::unordered_multimap<std::string, LoadedService>::node_type>;

/// The services of `bundle` and of every bundle that uses them, directly or through others.
/// Each bundle is examined once, so bundles that use each other end the walk.
ServiceLists affectedServices(const cppmicroservices::Bundle& bundle);

/// Takes every entry of `held` that holds one of `references` out of it, in the order of the
/// references and, for each one, of the entries; the names stay remembered. Nothing is given back
/// here, so that the caller chooses where the objects go back.
TakenEntries takeHeld(std::unordered_multimap<std::string, LoadedService>& held,
                      const ServiceLists& references);

} // namespace relay::us_container::detail
