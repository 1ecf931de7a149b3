#include "console/interim_bundle_actions.h"

#include "core/container_access.h"

#include <relay/us_container/inspection.h>

#include <cppmicroservices/Bundle.h>

#include <algorithm>
#include <exception>
#include <functional>

namespace relay::us_container {

namespace {

using cppmicroservices::Bundle;

ActionOutcome guarded(const std::function<ActionOutcome()>& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    return {false, error.what()};
  } catch (...) {
    return {false, "unknown error"};
  }
}

Bundle bundleOf(MicroServicesContainer& container, long id) {
  return detail::ContainerAccess::context(container).GetBundle(id);
}

ActionOutcome byId(MicroServicesContainer& container, long id,
                   const std::function<void(const std::string&)>& act, Bundle::State wanted,
                   const char* failure) {
  return guarded([&]() -> ActionOutcome {
    auto bundle = bundleOf(container, id);
    if (!bundle) {
      return {false, "no bundle with id " + std::to_string(id)};
    }
    const auto location = bundle.GetLocation();
    act(location.substr(location.find_last_of('/') + 1));
    if (bundle.GetState() != wanted) {
      return {false, "the bundle " + bundle.GetSymbolicName() + " " + failure};
    }
    return {true, {}};
  });
}

} // namespace

ActionOutcome startBundleById(MicroServicesContainer& container, long bundleId) {
  return byId(
      container, bundleId, [&](const std::string& at) { container.startBundle(at); }, Bundle::STATE_ACTIVE,
      "is not active");
}

ActionOutcome stopBundleById(MicroServicesContainer& container, long bundleId) {
  return byId(
      container, bundleId, [&](const std::string& at) { container.stopBundle(at); }, Bundle::STATE_RESOLVED,
      "did not stop");
}

ActionOutcome restartBundleById(MicroServicesContainer& container, long bundleId) {
  return byId(
      container, bundleId, [&](const std::string& at) { container.restartBundle(at); }, Bundle::STATE_ACTIVE,
      "is not active after the restart");
}

ActionOutcome startBundleNamed(MicroServicesContainer& container, const std::string& name) {
  return guarded([&]() -> ActionOutcome {
    container.startBundle(name);
    for (const auto& bundle : detail::ContainerAccess::context(container).GetBundles()) {
      const auto location = bundle.GetLocation();
      const auto file = location.substr(location.find_last_of('/') + 1);
      if ((file == name || location == name) && bundle.GetState() == Bundle::STATE_ACTIVE) {
        return {true, {}};
      }
    }
    return {false, "no active bundle of " + name + " after the start"};
  });
}

bool remembered(MicroServicesContainer& container, const std::string& name) {
  const auto names = takeSnapshot(container, {}).rememberedServices;
  return std::find(names.begin(), names.end(), name) != names.end();
}

ActionOutcome loadServiceNamed(MicroServicesContainer& container, const std::string& name) {
  return guarded([&]() -> ActionOutcome {
    container.loadService(name);
    if (!remembered(container, name)) {
      return {false, "nothing is held under " + name};
    }
    return {true, {}};
  });
}

ActionOutcome unloadServiceNamed(MicroServicesContainer& container, const std::string& name) {
  return guarded([&]() -> ActionOutcome {
    container.unloadService(name);
    if (remembered(container, name)) {
      return {false, name + " is still held"};
    }
    return {true, {}};
  });
}

} // namespace relay::us_container
