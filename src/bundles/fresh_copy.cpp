#include "bundles/fresh_copy.h"

#include "core/container_access.h"
#include "core/log.h"
#include "core/watched_files.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <exception>
#include <string>
#include <vector>

namespace relay::us_container::detail {

bool isComponentBundle(const cppmicroservices::Bundle& bundle) {
  return bundle && bundle.GetHeaders().count("scr") != 0;
}

bool needsFreshLocation(MicroServicesContainer& container, const cppmicroservices::Bundle& bundle) {
  if (!isComponentBundle(bundle) || bundle.GetState() != cppmicroservices::Bundle::STATE_RESOLVED) {
    return false;
  }
  const WatchedFiles* const watched = ContainerAccess::state(container).watchedFiles();
  return watched == nullptr || !watched->fileOf(bundle.GetBundleId());
}

void reinstallFresh(MicroServicesContainer& container, cppmicroservices::Bundle& bundle) {
  const std::string location = bundle.GetLocation();
  ContainerState& state = ContainerAccess::state(container);
  std::vector<std::string> names;
  for (const auto& [name, recorded] : std::as_const(state).bundles()) {
    if (recorded == location) {
      names.push_back(name);
    }
  }
  // One symbolic name and version is installed once: the old install goes first.
  bundle.Uninstall();
  std::vector<cppmicroservices::Bundle> installed;
  try {
    installed = bedrock::cppmicroservices::install_private_copy(
        location, ContainerAccess::bundlesPath(container).string());
  } catch (const std::exception& error) {
    log(bedrock::log::severity::error, "Unable to install a fresh copy of bundle: ", location,
        ", cause: ", error.what(), "; it starts at its old location");
  }
  if (installed.empty()) {
    installed = ContainerAccess::context(container).InstallBundles(location);
  }
  bundle = installed.front();
  for (const auto& name : names) {
    state.recordBundle(name, bundle.GetLocation());
  }
  log(bedrock::log::severity::info, "Installed a fresh copy of bundle: ", location, " at ",
      bundle.GetLocation());
}

} // namespace relay::us_container::detail
