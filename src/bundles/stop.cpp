#include <relay/us_container/MicroServicesContainer.h>

#include "bundles/lifecycle.h"
#include "core/container_lock.h"
#include "core/log.h"

#include <bedrock/log.h>

#include <string>

namespace relay::us_container {

void MicroServicesContainer::stopAllBundles() {
  const detail::ChangeLock lock({mutex, *state}, "stopAllBundles", [this] { stopAllBundles(); });
  if (lock.queued()) {
    return;
  }
  stopBundles(state->bundleNames());
}

void MicroServicesContainer::stopBundles(const std::vector<std::string>& names) {
  const detail::ChangeLock lock({mutex, *state}, "stopBundles", [this, names] { stopBundles(names); });
  if (lock.queued()) {
    return;
  }
  for (const auto& name : names) {
    stopBundle(name);
  }
}

void MicroServicesContainer::stopBundle(const std::string& name) {
  const detail::ChangeLock lock({mutex, *state}, "stopBundle", [this, name] { stopBundle(name); });
  if (lock.queued()) {
    return;
  }
  if (name.empty() || !context) {
    return;
  }
  const std::string* const recorded = state->recordedLocation(name);
  if (recorded == nullptr) {
    return;
  }
  // Copied: bundle code run by the stop may change the records.
  const std::string location = *recorded;
  for (auto& bundle : context.GetBundles(location)) {
    // Not reached with either framework, which hand out no invalid bundle for a location. Kept as a
    // guard against a framework that does.
    if (!bundle) {
      detail::log(bedrock::log::severity::info, "Invalid bundle: ", location);
      continue;
    }
    // A refused stop leaves the bundle and its entry as they are.
    if (detail::stopLogged(*this, bundle) == detail::StopOutcome::stopped) {
      state->forgetBundle(name);
    }
  }
}

} // namespace relay::us_container
