#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/manifest.h>

#include "bundles/bundle_path.h"
#include "bundles/extenders.h"
#include "bundles/lifecycle.h"
#include "core/container_lock.h"
#include "core/log.h"
#include "core/watched_files.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <cppmicroservices/Any.h>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace relay::us_container {

namespace {

// The installed bundles of the directory whose component name is `name`: a bundle the all or the
// filtered start recorded under that name, stopped since by it, starts again as the same build.
// A bundle that runs from the installer's private copy of a file of the directory (an update, a
// checked install) is that file's, and its file's name names it too: installing the file again
// would put a second build beside it.
std::vector<cppmicroservices::Bundle> installedFromDirectory(cppmicroservices::BundleContext& context,
                                                             const BundlePath& directory,
                                                             const std::string& name) {
  std::vector<cppmicroservices::Bundle> found;
  if (!context) {
    return found;
  }
  std::error_code error;
  const auto resolved = std::filesystem::weakly_canonical(std::filesystem::u8path(directory.string()), error);
  if (error) {
    return found;
  }
  for (auto& bundle : context.GetBundles()) {
    if (bundle.GetState() == cppmicroservices::Bundle::STATE_UNINSTALLED) {
      continue;
    }
    const auto copiedFrom = bedrock::cppmicroservices::copied_from(bundle.GetLocation());
    const auto file = copiedFrom.value_or(std::filesystem::u8path(bundle.GetLocation()));
    if (file.parent_path() != resolved) {
      continue;
    }
    if (manifest::componentName(bundle.GetHeaders()) == name ||
        (copiedFrom && copiedFrom->filename().u8string() == name)) {
      found.push_back(bundle);
    }
  }
  return found;
}

} // namespace

void MicroServicesContainer::startAllBundles() {
  const detail::ChangeLock lock({mutex, *state}, "startAllBundles", [this] { startAllBundles(); });
  if (lock.queued()) {
    return;
  }
  auto bundles = bedrock::cppmicroservices::install(bundlesPath);
  detail::extendersFirst(bundles);
  for (auto& bundle : bundles) {
    // Started before its name is read: a bundle without a name stays started, unrecorded.
    if (!detail::startOnThisThread(*this, bundle)) {
      continue;
    }
    state->recordBundle(detail::recordName(bundle), bundle.GetLocation());
  }
}

void MicroServicesContainer::startBundles(const FilterTable& filterTable) {
  const detail::ChangeLock lock({mutex, *state}, "startBundles",
                                [this, filterTable] { startBundles(filterTable); });
  if (lock.queued()) {
    return;
  }
  auto bundles = bedrock::cppmicroservices::install(bundlesPath);
  detail::extendersFirst(bundles);
  for (auto& bundle : bundles) {
    const std::string name = detail::recordName(bundle);
    const cppmicroservices::Any absent;
    if (checkFilter(manifest::filters(bundle.GetHeaders(), absent), filterTable, name)) {
      detail::log(bedrock::log::severity::trace, "Starting bundle: ", name);
      detail::startAndRecord(*this, bundle, name);
    } else {
      detail::log(bedrock::log::severity::trace, "Skipping bundle due to filtering: ", name);
    }
  }
}

void MicroServicesContainer::startBundles(const std::vector<std::string>& names) {
  const detail::ChangeLock lock({mutex, *state}, "startBundles", [this, names] { startBundles(names); });
  if (lock.queued()) {
    return;
  }
  for (const auto& name : names) {
    startBundle(name);
  }
}

void MicroServicesContainer::startBundle(const std::string& name) {
  const detail::ChangeLock lock({mutex, *state}, "startBundle", [this, name] { startBundle(name); });
  if (lock.queued()) {
    return;
  }
  if (name.empty()) {
    return;
  }
  // A file the watcher follows is started through it: its private copy is what runs, and the
  // user's file installed beside it would be a second bundle the watcher never updates.
  if (detail::WatchedFiles* const watched = state->watchedFiles()) {
    if (const auto file = watched->fileNamed(name)) {
      const ActionOutcome outcome = watched->startFile(*file);
      if (!outcome.ok) {
        detail::log(bedrock::log::severity::error, "Unable to start bundle: ", name,
                    ", cause: ", outcome.reason);
      }
      return;
    }
  }
  const std::string* const recorded = state->recordedLocation(name);
  std::vector<cppmicroservices::Bundle> bundles;
  if (recorded != nullptr) {
    bundles = context.GetBundles(*recorded);
  }
  if (bundles.empty()) {
    bundles = installedFromDirectory(context, bundlesPath, name);
  }
  if (bundles.empty()) {
    // A failed install is reported, naming what was tried, and passed over; nothing is recorded.
    std::string tried;
    try {
      const BundlePath path = detail::bundleInDirectory(bundlesPath, name);
      tried = " from " + path.string();
      bundles = bedrock::cppmicroservices::install(path);
    } catch (const std::exception& error) {
      detail::log(bedrock::log::severity::trace, "Unable to install bundle: ", name, tried);
      detail::log(bedrock::log::severity::error, "Unable to install bundle: ", name, tried,
                  ", cause: ", error.what());
    } catch (...) {
      // Not reached: the path check, the installer and the framework's install throw only
      // std::exception kinds. Kept as a guard against a framework that throws others.
      detail::log(bedrock::log::severity::error, "Unable to install bundle: ", name, tried,
                  ", unknown error");
    }
  }
  for (auto bundle : bundles) {
    if (!bundle) {
      continue;
    }
    // Offers other threads the processor between starts, as the container always has; kept on
    // purpose though the container's lock stays held.
    std::this_thread::yield();
    detail::startAndRecord(*this, bundle, name);
  }
}

} // namespace relay::us_container
