#include "bundles/fresh_copy.h"

#include "core/container_access.h"
#include "core/log.h"
#include "core/watched_files.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace relay::us_container::detail {

std::vector<std::string> namesRecordedAt(const MicroServicesContainer& container,
                                         const std::string& location) {
  std::vector<std::string> names;
  for (const auto& [name, recorded] : ContainerAccess::state(container).bundles()) {
    if (recorded == location) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<cppmicroservices::Bundle> installCheckedCopy(const std::filesystem::path& copy) {
  const bedrock::trust_settings checked{bedrock::trust_policy::off, nullptr};
  return bedrock::cppmicroservices::install(BundlePath(copy.u8string()), checked);
}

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
  const auto names = namesRecordedAt(container, location);
  // A bundle that runs from a private copy is installed afresh from the file that was copied.
  const auto copiedFrom = bedrock::cppmicroservices::copied_from(location);
  const std::filesystem::path file = copiedFrom.value_or(std::filesystem::u8path(location));
  std::optional<std::filesystem::path> copy;
  try {
    copy = bedrock::cppmicroservices::fresh_copy(file, bedrock::cppmicroservices::trust());
  } catch (const std::exception& error) {
    log(bedrock::log::severity::error, "Unable to install a fresh copy of bundle: ", location,
        ", cause: ", error.what(), "; it starts at its old location");
  }
  // One symbolic name and version is installed once: the old install goes first.
  bundle.Uninstall();
  std::vector<cppmicroservices::Bundle> installed;
  if (copy) {
    try {
      installed = installCheckedCopy(*copy);
    } catch (const std::exception& error) {
      bedrock::cppmicroservices::discard_copy(copy->u8string());
      log(bedrock::log::severity::error, "Unable to install a fresh copy of bundle: ", location,
          ", cause: ", error.what(), "; it starts at its old location");
    }
  }
  if (installed.empty()) {
    installed = ContainerAccess::context(container).InstallBundles(location);
  } else if (copiedFrom) {
    bedrock::cppmicroservices::discard_copy(location);
  }
  bundle = installed.front();
  for (const auto& name : names) {
    state.recordBundle(name, bundle.GetLocation());
  }
  log(bedrock::log::severity::info, "Installed a fresh copy of bundle: ", location, " at ",
      bundle.GetLocation());
}

} // namespace relay::us_container::detail
