#include <relay/us_container/bundle_actions.h>

#include "actions/action_turn.h"
#include "core/container_access.h"

#include <exception>
#include <string>

namespace relay::us_container {

namespace {

bool holds(const MicroServicesContainer& container, const std::string& name) {
  return detail::ContainerAccess::state(container).held().count(name) != 0;
}

} // namespace

ActionOutcome loadServiceNamed(MicroServicesContainer& container, const std::string& name) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock&) -> ActionOutcome {
    if (name.empty()) {
      return {false, "no service name given"};
    }
    try {
      container.loadService(name);
    } catch (const std::exception& error) {
      return {false, "cannot load " + name + ": " + error.what()};
    }
    if (!holds(container, name)) {
      return {false, "no service matches " + name};
    }
    return {true, {}};
  });
}

ActionOutcome unloadServiceNamed(MicroServicesContainer& container, const std::string& name) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock&) -> ActionOutcome {
    if (detail::ContainerAccess::state(container).serviceNames().count(name) == 0) {
      return {false, "no services are held under " + name};
    }
    container.unloadService(name);
    if (holds(container, name)) {
      return {false, "services are still held under " + name};
    }
    return {true, {}};
  });
}

std::uint64_t changeCount(const MicroServicesContainer& container) noexcept {
  return detail::ContainerAccess::state(container).changes();
}

} // namespace relay::us_container
