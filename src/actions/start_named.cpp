#include <relay/us_container/bundle_actions.h>

#include "actions/action_turn.h"
#include "bundles/bundle_path.h"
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

// The bundles installed at `location`, started and recorded under `name`.
ActionOutcome startAll(MicroServicesContainer& container, std::vector<cppmicroservices::Bundle> bundles,
                       const std::string& name) {
  for (auto& bundle : bundles) {
    try {
      if (!detail::startAndRecord(container, bundle, name)) {
        return {false, "refused: its own start or stop is running on this thread"};
      }
    } catch (const std::exception& error) {
      return {false, std::string("the bundle threw in its start: ") + error.what()};
    }
    if (bundle.GetState() != cppmicroservices::Bundle::STATE_ACTIVE) {
      return {false, "the bundle is " + detail::stateWord(bundle.GetState()) + " after its start"};
    }
  }
  detail::loadAgain(container, ContainerAccess::state(container).serviceNameList());
  return {true, {}};
}

// Why `path` (the name `name` of the bundle directory) cannot be installed before anything opens
// it: a FIFO there would block whoever reads it.
std::string notInstallable(const BundlePath& path, const std::string& name) {
  std::error_code error;
  const auto status = std::filesystem::status(std::filesystem::u8path(path.string()), error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return "no file " + name + " in the bundle directory";
  }
  if (error) {
    return "cannot read " + name + ": " + error.message();
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return name + " is not a regular file";
  }
  return {};
}

} // namespace

ActionOutcome startBundleNamed(MicroServicesContainer& container, const std::string& name) {
  return detail::inTurn(container, [&](detail::ContainerUniqueLock&) -> ActionOutcome {
    if (name.empty()) {
      return {false, "no bundle name given"};
    }
    auto& state = ContainerAccess::state(container);
    if (detail::WatchedFiles* const watched = state.watchedFiles()) {
      if (const auto file = watched->fileNamed(name)) {
        return watched->startFile(*file);
      }
    }
    if (const std::string* const recorded = state.recordedLocation(name)) {
      auto bundles = ContainerAccess::context(container).GetBundles(*recorded);
      if (!bundles.empty()) {
        return startAll(container, std::move(bundles), name);
      }
    }
    BundlePath path;
    try {
      path = detail::bundleInDirectory(ContainerAccess::bundlesPath(container), name);
    } catch (const std::exception&) {
      return {false, name + " is not a file of the bundle directory"};
    }
    if (const std::string reason = notInstallable(path, name); !reason.empty()) {
      return {false, reason};
    }
    std::vector<cppmicroservices::Bundle> bundles;
    try {
      bundles = bedrock::cppmicroservices::install(path);
    } catch (const std::exception& error) {
      return {false, "cannot install " + name + ": " + error.what()};
    }
    if (bundles.empty()) {
      return {false, name + " holds no bundle"};
    }
    return startAll(container, std::move(bundles), name);
  });
}

} // namespace relay::us_container
