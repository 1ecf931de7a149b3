#include <relay/us_container/MicroServicesContainer.h>

#include "bundles/lifecycle.h"
#include "core/container_lock.h"
#include "core/log.h"

#include <bedrock/log.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace relay::us_container {

void MicroServicesContainer::unload() {
  const detail::ChangeLock turn({mutex, *state}, "unload", [this] { unload(); });
  if (turn.queued()) {
    return;
  }
  std::vector<std::string> bundleNames;
  std::vector<std::string> serviceNames;
  {
    const detail::ContainerLock lock({mutex, *state});
    bundleNames = state->bundleNames();
    serviceNames = state->serviceNameList();
  }
  unloadServices(serviceNames);
  stopBundles(bundleNames);
}

void MicroServicesContainer::reload() {
  const detail::ChangeLock turn({mutex, *state}, "reload", [this] { reload(); });
  if (turn.queued()) {
    return;
  }
  std::vector<std::string> bundleNames;
  std::unordered_map<std::string, std::string> locations;
  std::vector<std::string> serviceNames;
  std::vector<detail::ContainerState::FollowedService> followed;
  {
    const detail::ContainerLock lock({mutex, *state});
    bundleNames = state->bundleNames();
    locations = state->bundles();
    serviceNames = state->serviceNameList();
    followed = state->followedServices();
  }
  unload();
  {
    const detail::ContainerLock lock({mutex, *state});
    // Loading the same names again, it follows the same services again: their successors, started
    // below, are held as they come.
    state->restoreFollowed(followed);
    // The stop forgot the names; given their locations back, the start finds the very bundles
    // that stopped, also where a component name is no file of the directory.
    for (const auto& name : bundleNames) {
      if (state->recordedLocation(name) == nullptr) {
        state->recordBundle(name, locations.at(name));
      }
    }
    startBundles(bundleNames);
  }
  const detail::ContainerLock lock({mutex, *state});
  detail::loadAgain(*this, serviceNames);
}

// The bundle is found by the container's record: a recorded name, or the location of a recorded
// bundle. It is stopped and started once, whichever names record it, and the records stay as
// they were. A text that is only the location of an installed bundle takes the older way through
// stopBundle and startBundle under that text.
void MicroServicesContainer::restartBundle(const std::string& text) {
  const detail::ChangeLock turn({mutex, *state}, "restartBundle", [this, text] { restartBundle(text); });
  if (turn.queued()) {
    return;
  }
  detail::ContainerUniqueLock lock({mutex, *state});
  const std::string* const recorded = state->recordedLocation(text);
  if (recorded != nullptr || state->records(text)) {
    // Copied: the restart runs bundle code, which may change the records.
    const std::string location = recorded != nullptr ? *recorded : text;
    auto bundles = context.GetBundles(location);
    if (bundles.empty()) {
      detail::log(bedrock::log::severity::warning, "Unable to restart bundle: ", text,
                  ", nothing is installed at its location ", location);
    }
    for (auto& bundle : bundles) {
      if (bundle) {
        detail::restartKeepingRecord(*this, lock, bundle);
      }
    }
    return;
  }

  const auto bundles = context.GetBundles(text);
  if (bundles.empty()) {
    detail::log(bedrock::log::severity::warning, "Unable to restart bundle: ", text,
                ", no bundle is recorded under that name or installed at that location");
    return;
  }
  for (const auto& bundle : bundles) {
    if (!bundle) {
      continue;
    }
    detail::giveBackServicesOf(*this, lock, {bundle});
    stopBundle(text);
    startBundle(text);
    detail::loadAgain(*this, state->serviceNameList());
  }
}

} // namespace relay::us_container
