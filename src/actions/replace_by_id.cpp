#include <relay/us_container/bundle_actions.h>

#include "actions/action_turn.h"
#include "bundles/lifecycle.h"
#include "core/container_access.h"

#include <bedrock/install.h>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace relay::us_container {

namespace {

using detail::ContainerAccess;

// Every name the container recorded the bundle at `location` under.
std::vector<std::string> namesAt(const MicroServicesContainer& container, const std::string& location) {
  std::vector<std::string> names;
  for (const auto& [name, recorded] : ContainerAccess::state(container).bundles()) {
    if (recorded == location) {
      names.push_back(name);
    }
  }
  return names;
}

// Why the bundle cannot be taken out here, or nothing: a watched file's bundle belongs to the
// watcher, which follows its file; the host's own bundles are not ours.
std::string notOurs(const MicroServicesContainer& container, const cppmicroservices::Bundle& bundle) {
  if (const auto file = ContainerAccess::state(container).watchedFileOf(bundle.GetBundleId())) {
    return "the watcher follows its file " + *file +
           ": it updates the bundle when the file changes and uninstalls it when the file goes";
  }
  if (namesAt(container, bundle.GetLocation()).empty()) {
    return "the bundle is not one this container started";
  }
  return {};
}

// Gives back the held services of the bundle and its users, stops it, uninstalls it and forgets
// its names. Returns the reason when it is not uninstalled afterwards.
std::string takeOut(MicroServicesContainer& container, detail::ContainerUniqueLock& lock,
                    cppmicroservices::Bundle& bundle, const std::vector<std::string>& names) {
  const std::string location = bundle.GetLocation();
  detail::giveBackServicesOf(container, lock, {bundle});
  if (detail::stopLogged(container, bundle) == detail::StopOutcome::refused) {
    return "refused: its own start or stop is running on this thread";
  }
  bundle.Uninstall();
  for (const auto& name : names) {
    ContainerAccess::state(container).forgetBundleAt(name, location);
  }
  if (bundle.GetState() != cppmicroservices::Bundle::STATE_UNINSTALLED) {
    return "the bundle is " + detail::stateWord(bundle.GetState()) + " after its uninstall";
  }
  return {};
}

// Why the file at `location` cannot be installed again, checked before the old build goes: a file
// that is gone or no regular file (a FIFO would block its reader) leaves the old build running.
std::string notReinstallable(const std::string& location) {
  std::error_code error;
  const auto status = std::filesystem::status(std::filesystem::u8path(location), error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return "its file " + location + " is gone";
  }
  if (error) {
    return "cannot read " + location + ": " + error.message();
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return location + " is not a regular file";
  }
  return {};
}

} // namespace

ActionOutcome uninstallBundleById(MicroServicesContainer& container, long bundleId) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock& lock) -> ActionOutcome {
    auto bundle = detail::bundleWithId(container, bundleId);
    if (!bundle) {
      return {false, "no bundle with id " + std::to_string(bundleId)};
    }
    if (const std::string reason = notOurs(container, *bundle); !reason.empty()) {
      return {false, reason};
    }
    const std::string reason = takeOut(container, lock, *bundle, namesAt(container, bundle->GetLocation()));
    detail::loadAgain(container, ContainerAccess::state(container).serviceNameList());
    return {reason.empty(), reason};
  });
}

ActionOutcome updateBundleById(MicroServicesContainer& container, long bundleId) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock& lock) -> ActionOutcome {
    auto bundle = detail::bundleWithId(container, bundleId);
    if (!bundle) {
      return {false, "no bundle with id " + std::to_string(bundleId)};
    }
    if (const std::string reason = notOurs(container, *bundle); !reason.empty()) {
      return {false, reason};
    }
    const std::string location = bundle->GetLocation();
    if (const std::string reason = notReinstallable(location); !reason.empty()) {
      return {false, reason + "; the bundle stays as it is"};
    }
    const auto names = namesAt(container, location);
    const bool wasActive = bundle->GetState() == cppmicroservices::Bundle::STATE_ACTIVE;
    if (const std::string reason = takeOut(container, lock, *bundle, names); !reason.empty()) {
      return {false, reason};
    }
    std::vector<cppmicroservices::Bundle> installed;
    try {
      installed = bedrock::cppmicroservices::install(BundlePath(location));
    } catch (const std::exception& error) {
      return {false,
              "the old build is uninstalled, and " + location + " cannot be installed: " + error.what()};
    }
    if (installed.empty()) {
      return {false, "the old build is uninstalled, and " + location + " holds no bundle now"};
    }
    ActionOutcome outcome{true, {}};
    for (auto& fresh : installed) {
      for (const auto& name : names) {
        ContainerAccess::state(container).recordBundle(name, location);
      }
      if (!wasActive) {
        continue;
      }
      try {
        if (!detail::startOnThisThread(container, fresh)) {
          outcome = {false, "refused: its own start or stop is running on this thread"};
        } else if (fresh.GetState() != cppmicroservices::Bundle::STATE_ACTIVE) {
          outcome = {false, "the new build is " + detail::stateWord(fresh.GetState()) + " after its start"};
        }
      } catch (const std::exception& error) {
        outcome = {false, std::string("the new build threw in its start: ") + error.what()};
      }
    }
    detail::loadAgain(container, ContainerAccess::state(container).serviceNameList());
    return outcome;
  });
}

} // namespace relay::us_container
