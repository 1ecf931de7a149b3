#include <relay/us_container/MicroServicesContainer.h>

#include "bundles/bundle_path.h"
#include "bundles/bundle_transition.h"
#include "core/container_lock.h"
#include "core/log.h"
#include "core/map_member.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <exception>
#include <string>
#include <thread>
#include <typeinfo>

namespace relay::us_container {

namespace {

// The text Any::ToString gives for the name. A string is its own text, taken without the stream
// that ToString sets up for each call.
std::string componentName(const cppmicroservices::Bundle& bundle) {
  const cppmicroservices::Any& name = bundle.GetHeaders().AtCompoundKey("ax.component.name");
  if (name.Type() == typeid(std::string)) {
    return cppmicroservices::ref_any_cast<std::string>(name);
  }
  return name.ToString();
}

// What AtCompoundKey("ax.relayFilters", Any()) gives, found in place rather than copied: the
// member "relayFilters" of the map "ax", else `absent`.
const cppmicroservices::Any& relayFilters(const cppmicroservices::Bundle& bundle,
                                          const cppmicroservices::Any& absent) {
  const auto& headers = bundle.GetHeaders();
  const auto ax = headers.find("ax");
  if (ax == headers.end() || ax->second.Type() != typeid(cppmicroservices::AnyMap)) {
    return absent;
  }
  static const std::string key = "relayFilters";
  const cppmicroservices::Any* found =
      detail::findMember(cppmicroservices::ref_any_cast<cppmicroservices::AnyMap>(ax->second), key);
  return found != nullptr ? *found : absent;
}

} // namespace

void MicroServicesContainer::startAllBundles() {
  const detail::ContainerLock lock(mutex);
  for (auto& bundle : bedrock::cppmicroservices::install(bundlesPath)) {
    // Started before its name is read: a bundle without a name stays started, unrecorded.
    if (!detail::startOnThisThread(bundle)) {
      continue;
    }
    const std::string name = componentName(bundle);
    manuallyLoadedBundles[name] = bundle.GetLocation();
  }
}

void MicroServicesContainer::startBundles(const FilterTable& filterTable) {
  const detail::ContainerLock lock(mutex);
  for (auto& bundle : bedrock::cppmicroservices::install(bundlesPath)) {
    const std::string name = componentName(bundle);
    const cppmicroservices::Any absent;
    if (checkFilter(relayFilters(bundle, absent), filterTable, name)) {
      detail::log(bedrock::log::severity::trace, "Starting bundle: ", name);
      if (detail::startOnThisThread(bundle)) {
        manuallyLoadedBundles[name] = bundle.GetLocation();
      }
    } else {
      detail::log(bedrock::log::severity::trace, "Skipping bundle due to filtering: ", name);
    }
  }
}

void MicroServicesContainer::startBundles(const std::vector<std::string>& names) {
  const detail::ContainerLock lock(mutex);
  for (const auto& name : names) {
    startBundle(name);
  }
}

void MicroServicesContainer::startBundle(const std::string& name) {
  const detail::ContainerLock lock(mutex);
  if (name.empty()) {
    return;
  }
  // An inserting look-up, on purpose: a name not recorded stays recorded with an empty location
  // even when its install fails, as the listings have always shown it.
  const std::string location = manuallyLoadedBundles[name];
  std::vector<cppmicroservices::Bundle> bundles = context.GetBundles(location);
  if (bundles.empty()) {
    // A failed install is reported and passed over; the name stays recorded as it was.
    try {
      bundles = bedrock::cppmicroservices::install(detail::bundleInDirectory(bundlesPath, name));
    } catch (const std::exception& error) {
      detail::log(bedrock::log::severity::trace, "Unable to install bundle: ", location);
      detail::log(bedrock::log::severity::error, "Unable to install bundle: ", location,
                  ", cause: ", error.what());
    } catch (...) {
      // Not reached: the path check, the installer and the framework's install throw only
      // std::exception kinds. Kept as a guard against a framework that throws others.
      detail::log(bedrock::log::severity::error, "Unable to install bundle: ", location, ", unknown error");
    }
  }
  for (auto bundle : bundles) {
    if (!bundle) {
      continue;
    }
    // Offers other threads the processor between starts, as the container always has; kept on
    // purpose though the container's lock stays held.
    std::this_thread::yield();
    if (detail::startOnThisThread(bundle)) {
      manuallyLoadedBundles[name] = bundle.GetLocation();
    }
  }
}

} // namespace relay::us_container
