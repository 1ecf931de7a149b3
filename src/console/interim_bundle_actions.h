#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <string>

namespace relay::us_container {

struct ActionOutcome {
  bool ok = false;
  std::string reason;
};

ActionOutcome startBundleById(MicroServicesContainer& container, long bundleId);
ActionOutcome stopBundleById(MicroServicesContainer& container, long bundleId);
ActionOutcome restartBundleById(MicroServicesContainer& container, long bundleId);
ActionOutcome startBundleNamed(MicroServicesContainer& container, const std::string& fileOrComponentName);
ActionOutcome loadServiceNamed(MicroServicesContainer& container, const std::string& nameOrFilter);
ActionOutcome unloadServiceNamed(MicroServicesContainer& container, const std::string& nameOrFilter);

} // namespace relay::us_container
