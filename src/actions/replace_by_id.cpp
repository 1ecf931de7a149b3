#include <relay/us_container/bundle_actions.h>

#include "actions/action_turn.h"
#include "bundles/fresh_copy.h"
#include "bundles/lifecycle.h"
#include "core/container_access.h"
#include "core/watched_files.h"

#include <bedrock/install.h>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace relay::us_container {

namespace {

using detail::ContainerAccess;

using detail::namesRecordedAt;

// Why the bundle cannot be taken out here, or nothing: a watched file's bundle belongs to the
// watcher, which follows its file; the host's own bundles are not ours.
std::string notOurs(const MicroServicesContainer& container, const cppmicroservices::Bundle& bundle) {
  if (const auto file = ContainerAccess::state(container).watchedFileOf(bundle.GetBundleId())) {
    return "the watcher follows its file " + *file +
           ": it updates the bundle when the file changes and uninstalls it when the file goes";
  }
  if (namesRecordedAt(container, bundle.GetLocation()).empty()) {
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

// Why `file` cannot be installed again, checked before the old build goes: a file that is gone or
// no regular file (a FIFO would block its reader) leaves the old build running.
std::string notReinstallable(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return "its file " + file.u8string() + " is gone";
  }
  if (error) {
    return "cannot read " + file.u8string() + ": " + error.message();
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return file.u8string() + " is not a regular file";
  }
  return {};
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Installs the private copy `copy` of `file` in place of `bundle`, under its names, and starts it
// when the old build was active. A reason names the user's file, never the copy.
ActionOutcome replaceWithCopy(MicroServicesContainer& container, detail::ContainerUniqueLock& lock,
                              cppmicroservices::Bundle& bundle, const std::filesystem::path& file,
                              const std::filesystem::path& copy) {
  const std::string location = bundle.GetLocation();
  const auto names = namesRecordedAt(container, location);
  const bool wasActive = bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE;
  if (const std::string reason = takeOut(container, lock, bundle, names); !reason.empty()) {
    bedrock::cppmicroservices::discard_copy(copy.u8string());
    return {false, reason};
  }
  // Nothing installs the old build's copy again, when it was one.
  bedrock::cppmicroservices::discard_copy(location);
  std::vector<cppmicroservices::Bundle> installed;
  try {
    installed = detail::installCheckedCopy(copy);
  } catch (const std::exception& error) {
    bedrock::cppmicroservices::discard_copy(copy.u8string());
    std::string what = error.what();
    replaceAll(what, copy.u8string(), file.u8string());
    return {false, "the old build is uninstalled, and " + file.u8string() + " cannot be installed: " + what};
  }
  if (installed.empty()) {
    bedrock::cppmicroservices::discard_copy(copy.u8string());
    return {false, "the old build is uninstalled, and " + file.u8string() + " holds no bundle now"};
  }
  ActionOutcome outcome{true, {}};
  for (auto& fresh : installed) {
    for (const auto& name : names) {
      ContainerAccess::state(container).recordBundle(name, fresh.GetLocation());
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
      std::string what = error.what();
      replaceAll(what, copy.u8string(), file.u8string());
      outcome = {false, "the new build threw in its start: " + what};
    }
  }
  detail::loadAgain(container, ContainerAccess::state(container).serviceNameList());
  return outcome;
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
    const std::string location = bundle->GetLocation();
    const std::string reason = takeOut(container, lock, *bundle, namesRecordedAt(container, location));
    if (reason.empty()) {
      bedrock::cppmicroservices::discard_copy(location);
    }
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
    auto& state = ContainerAccess::state(container);
    if (const auto file = state.watchedFileOf(bundle->GetBundleId()); file && state.watchedFiles()) {
      return state.watchedFiles()->updateFile(*file);
    }
    if (const std::string reason = notOurs(container, *bundle); !reason.empty()) {
      return {false, reason};
    }
    // A bundle that runs from a private copy is updated from the file that was copied.
    const std::string location = bundle->GetLocation();
    const std::filesystem::path file =
        bedrock::cppmicroservices::copied_from(location).value_or(std::filesystem::u8path(location));
    if (const std::string reason = notReinstallable(file); !reason.empty()) {
      return {false, reason + "; the bundle stays as it is"};
    }
    // The loader hands out the library it loaded from a path again: the new build must come from a
    // path never loaded, made before the old build goes so that a refusal leaves it running.
    std::filesystem::path copy;
    try {
      copy = bedrock::cppmicroservices::fresh_copy(file, bedrock::cppmicroservices::trust());
    } catch (const std::exception& error) {
      return {false, std::string(error.what()) + "; the bundle stays as it is"};
    }
    // Judged as the directory start judges a file, so that no bundle for this host leaves the old
    // build running.
    try {
      if (const auto reason = bedrock::cppmicroservices::reason_not_a_bundle(copy.u8string())) {
        bedrock::cppmicroservices::discard_copy(copy.u8string());
        return {false, file.u8string() + " is " + *reason + " now; the bundle stays as it is"};
      }
    } catch (const std::exception& error) {
      bedrock::cppmicroservices::discard_copy(copy.u8string());
      return {false, "cannot read " + file.u8string() + ": " + error.what() + "; the bundle stays as it is"};
    }
    return replaceWithCopy(container, lock, *bundle, file, copy);
  });
}

} // namespace relay::us_container
