#include "actions/action_turn.h"

#include "core/container_access.h"

#include <exception>

namespace relay::us_container::detail {

ActionOutcome inTurn(MicroServicesContainer& container,
                     const std::function<ActionOutcome(ContainerUniqueLock&)>& action) {
  const ContainerState::CallScope call(ContainerAccess::state(container));
  try {
    ContainerUniqueLock lock(ContainerAccess::mutex(container));
    ActionOutcome outcome = action(lock);
    ContainerAccess::state(container).noteChange();
    return outcome;
  } catch (const std::exception& error) {
    return {false, error.what()};
  } catch (...) {
    return {false, "an unknown error"};
  }
}

std::optional<cppmicroservices::Bundle> bundleWithId(MicroServicesContainer& container, long id) {
  auto& context = ContainerAccess::context(container);
  if (!context || id < 0) {
    return std::nullopt;
  }
  auto bundle = context.GetBundle(id);
  if (!bundle || bundle.GetState() == cppmicroservices::Bundle::STATE_UNINSTALLED) {
    return std::nullopt;
  }
  return bundle;
}

std::optional<std::string> recordedNameOf(const MicroServicesContainer& container,
                                          const std::string& location) {
  for (const auto& [name, recorded] : ContainerAccess::state(container).bundles()) {
    if (recorded == location) {
      return name;
    }
  }
  return std::nullopt;
}

std::string stateWord(cppmicroservices::Bundle::State state) {
  switch (state) {
  case cppmicroservices::Bundle::STATE_INSTALLED:
    return "INSTALLED";
  case cppmicroservices::Bundle::STATE_RESOLVED:
    return "RESOLVED";
  case cppmicroservices::Bundle::STATE_STARTING:
    return "STARTING";
  case cppmicroservices::Bundle::STATE_STOPPING:
    return "STOPPING";
  case cppmicroservices::Bundle::STATE_ACTIVE:
    return "ACTIVE";
  case cppmicroservices::Bundle::STATE_UNINSTALLED:
    return "UNINSTALLED";
  }
  return "UNKNOWN";
}

bool isStopped(const cppmicroservices::Bundle& bundle) {
  const auto state = bundle.GetState();
  return state == cppmicroservices::Bundle::STATE_INSTALLED ||
         state == cppmicroservices::Bundle::STATE_RESOLVED;
}

} // namespace relay::us_container::detail
