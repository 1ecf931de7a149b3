#pragma once

#include <cppmicroservices/ServiceReference.h>

#include <string>

namespace relay::us_container::detail {

/// The symbolic names of the bundles using `reference`, joined by ", "; empty when unused.
std::string usersText(const cppmicroservices::ServiceReferenceU& reference);

/// Writes the console lines of one service, as printService does, to std::cout. `reference`
/// must name a registration (it tested true once, or it is not a default-constructed one): a
/// reference to none faults in the real framework's property look-ups, while one whose service
/// has gone since still answers them.
void writeServiceLines(const cppmicroservices::ServiceReferenceU& reference);

} // namespace relay::us_container::detail
