#include <relay/us_container/bundle_actions.h>
#include <relay/us_container/manifest.h>

#include "actions/action_turn.h"
#include "bundles/lifecycle.h"
#include "core/container_access.h"
#include "core/watched_files.h"

#include <exception>
#include <string>

namespace relay::us_container {

namespace {

using detail::ContainerAccess;

ActionOutcome noBundle(long id) {
  return {false, "no bundle with id " + std::to_string(id)};
}

// A bundle the container recorded, or one of a file its watcher follows: the system bundle and the
// host's own bundles are not the console's to stop.
bool isOurs(const MicroServicesContainer& container, const cppmicroservices::Bundle& bundle) {
  const std::string location = bundle.GetLocation();
  return detail::recordedNameOf(container, location).has_value() ||
         ContainerAccess::state(container).watchedFileOf(bundle.GetBundleId()).has_value();
}

// Starts `bundle`, records it under the name it has or its component name, and loads the
// remembered names again, since the stop gave its services back. A watched file's bundle is
// started through the watcher, which installs a stopped component bundle afresh rather than
// starting it again in place.
ActionOutcome startRecorded(MicroServicesContainer& container, cppmicroservices::Bundle& bundle) {
  auto& state = ContainerAccess::state(container);
  if (const auto file = state.watchedFileOf(bundle.GetBundleId()); file && state.watchedFiles() != nullptr) {
    return state.watchedFiles()->startFile(*file);
  }
  const std::string name = detail::recordedNameOf(container, bundle.GetLocation())
                               .value_or(manifest::requireComponentName(bundle));
  bool started = false;
  std::string threw;
  try {
    started = detail::startAndRecord(container, bundle, name);
  } catch (const std::exception& error) {
    threw = error.what();
  }
  detail::loadAgain(container, ContainerAccess::state(container).serviceNameList());
  if (!threw.empty()) {
    return {false, "the bundle threw in its start: " + threw};
  }
  if (!started) {
    return {false, "refused: its own start or stop is running on this thread"};
  }
  if (bundle.GetState() != cppmicroservices::Bundle::STATE_ACTIVE) {
    return {false, "the bundle is " + detail::stateWord(bundle.GetState()) + " after its start"};
  }
  return {true, {}};
}

ActionOutcome stopKeepingRecord(MicroServicesContainer& container, detail::ContainerUniqueLock& lock,
                                cppmicroservices::Bundle& bundle) {
  if (detail::isStopped(bundle)) {
    return {true, {}};
  }
  detail::giveBackServicesOf(container, lock, {bundle});
  if (detail::stopLogged(container, bundle) == detail::StopOutcome::refused) {
    return {false, "refused: its own start or stop is running on this thread"};
  }
  if (!detail::isStopped(bundle)) {
    return {false, "the bundle is " + detail::stateWord(bundle.GetState()) + " after its stop"};
  }
  return {true, {}};
}

} // namespace

ActionOutcome startBundleById(MicroServicesContainer& container, long bundleId) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock&) -> ActionOutcome {
    auto bundle = detail::bundleWithId(container, bundleId);
    if (!bundle) {
      return noBundle(bundleId);
    }
    if (bundle->GetBundleId() == 0) {
      return {false, "bundle 0 is the framework itself"};
    }
    return startRecorded(container, *bundle);
  });
}

ActionOutcome stopBundleById(MicroServicesContainer& container, long bundleId) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock& lock) -> ActionOutcome {
    auto bundle = detail::bundleWithId(container, bundleId);
    if (!bundle) {
      return noBundle(bundleId);
    }
    if (!isOurs(container, *bundle)) {
      return {false, "the bundle is not one this container started"};
    }
    return stopKeepingRecord(container, lock, *bundle);
  });
}

ActionOutcome restartBundleById(MicroServicesContainer& container, long bundleId) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock& lock) -> ActionOutcome {
    auto bundle = detail::bundleWithId(container, bundleId);
    if (!bundle) {
      return noBundle(bundleId);
    }
    if (!isOurs(container, *bundle)) {
      return {false, "the bundle is not one this container started"};
    }
    if (const auto stopped = stopKeepingRecord(container, lock, *bundle); !stopped.ok) {
      return stopped;
    }
    return startRecorded(container, *bundle);
  });
}

} // namespace relay::us_container
