#pragma once

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceReference.h>

#include <vector>

namespace relay::us_container::detail {

/// The services that `bundle` registered. A registration withdrawn while the framework lists
/// them makes the real framework throw std::logic_error; the list is then asked for again, a
/// few times, since the withdrawal is over at once. What a last attempt throws passes on.
/// While the bundle stops, the list may also hold references to no registration at all, which
/// test false: callers pass those over before reading anything of them.
std::vector<cppmicroservices::ServiceReferenceU> registeredServices(const cppmicroservices::Bundle& bundle);

} // namespace relay::us_container::detail
