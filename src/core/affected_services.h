#pragma once

#include "core/container_state.h"

#include <cppmicroservices/Bundle.h>

namespace relay::us_container::detail {

/// The services of `bundle` and of every bundle that uses them, directly or through others.
/// Each bundle is examined once, so bundles that use each other end the walk.
ServiceLists affectedServices(const cppmicroservices::Bundle& bundle);

} // namespace relay::us_container::detail
