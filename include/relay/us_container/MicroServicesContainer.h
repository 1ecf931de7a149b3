#pragma once

#include <cppmicroservices/Any.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>

#include <relay/us_container/export.h>

#include <kit/filesystem.h>

#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace relay::us_container {

namespace detail {
struct ContainerAccess;
}

/// Attribute name to (expected value, required flag), filled by the host.
using FilterTable = std::unordered_map<std::string, std::pair<std::string, bool>>;

/// The path type in which the host names the bundle directory.
using BundlePath =
    kit::filesystem::basic_path<wchar_t, kit::filesystem::detail::path_traits<wchar_t, char16_t>>;

/// One service object the container obtained and holds; dropping the last copy gives it back.
struct LoadedService {
  cppmicroservices::ServiceReferenceU reference;
  std::shared_ptr<const std::unordered_map<std::string, std::shared_ptr<void>>> service;
};

/// Judges a filter list (a vector of maps) against the host's table; see the README.
/// Never throws: an error while judging lets the bundle or service pass.
RELAY_US_CONTAINER_EXPORT bool checkFilter(const cppmicroservices::Any& filters,
                                           const FilterTable& filterTable, const std::string& name);

/// Starts, stops and reloads the bundles of one directory, and holds the services it loaded.
/// Every method may be called from any thread; bundle code may call back on the same thread.
class RELAY_US_CONTAINER_EXPORT MicroServicesContainer {
public:
  MicroServicesContainer(cppmicroservices::BundleContext context, const BundlePath& bundlesPath);
  MicroServicesContainer(cppmicroservices::BundleContext context, const BundlePath& bundlesPath,
                         const std::vector<std::string>& bundles, const std::vector<std::string>& services);
  ~MicroServicesContainer();

  MicroServicesContainer(const MicroServicesContainer&) = delete;
  MicroServicesContainer& operator=(const MicroServicesContainer&) = delete;
  MicroServicesContainer(MicroServicesContainer&&) = delete;
  MicroServicesContainer& operator=(MicroServicesContainer&&) = delete;

  void startAllBundles();
  void startBundles(const FilterTable& filterTable);
  void startBundles(const std::vector<std::string>& names);
  void startBundle(const std::string& name);

  void stopAllBundles();
  void stopBundles(const std::vector<std::string>& names);
  void stopBundle(const std::string& name);

  void restartBundle(const std::string& name);
  void reload();
  void unload();

  void loadAllServices();
  void loadServices(const FilterTable& filterTable);
  void loadServices(const std::vector<std::string>& names);
  void loadService(const std::string& name);

  void unloadAllServices();
  void unloadServices(const std::vector<std::string>& names);
  void unloadService(const std::string& name);

  std::vector<std::string> listManuallyLoadedBundles() const;
  std::vector<std::string> listManuallyLoadedServices() const;

  std::string getMicroServicesString();
  void printAllBundles(std::stringstream& out);
  void printAllBundles() const;
  void printBundleProperties(const std::string& location) const;

  void printAllServices(std::stringstream& out);
  void printAllServices() const;
  void printBundleServices(std::stringstream& out, cppmicroservices::Bundle bundle);
  void printBundleServices(const std::string& location, unsigned int indent) const;
  void printBundleServices(cppmicroservices::Bundle bundle, unsigned int indent) const;
  void printService(std::stringstream& out, cppmicroservices::ServiceReference<void>& reference);
  void printService(cppmicroservices::ServiceReference<void>& reference) const;
  void printServiceProperties(const std::string& name);

private:
  // The library's own subsystems beyond the container (the directory watcher) reach the members
  // through this; see src/core/container_access.h.
  friend struct detail::ContainerAccess;

  // Holds under `name` each reference of [first, last) not yet held under it; the tail of
  // loadService.
  void holdServices(const std::string& name, const cppmicroservices::ServiceReferenceU* first,
                    const cppmicroservices::ServiceReferenceU* last);
  // The load-all and the filtered load: holds each service that collectServices finds.
  void holdCollected(const FilterTable* filterTable);
  // Gives back the held services whose registration is gone; the caller holds `mutex`.
  void dropUnregistered();
  // Takes the entries of `name` out under `mutex` and gives them back, with those already in
  // `taken`, after it; `taken` is left empty, its capacity kept for the next name.
  void unloadHeld(const std::string& name,
                  std::vector<std::unordered_multimap<std::string, LoadedService>::node_type>& taken);

  mutable std::recursive_mutex mutex;
  cppmicroservices::BundleContext context;
  BundlePath bundlesPath;
  std::unordered_map<std::string, std::string> manuallyLoadedBundles;
  std::set<std::string> manuallyLoadedServiceNames;
  std::unordered_multimap<std::string, LoadedService> manuallyLoadedServices;
  // The services that holdServices is obtaining on the owning thread, innermost first.
  struct Obtaining;
  const Obtaining* obtaining = nullptr;
  // Counts the changes of manuallyLoadedServices, so that a loop whose framework calls ran
  // bundle code can tell whether the entries changed under it.
  std::size_t heldChanges = 0;
};

} // namespace relay::us_container
