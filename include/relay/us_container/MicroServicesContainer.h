#pragma once

#include <cppmicroservices/Any.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceReference.h>

#include <relay/us_container/export.h>

#include <kit/filesystem.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace relay::us_container {

namespace detail {
struct ContainerAccess;
class ContainerState;
} // namespace detail

/// Attribute name to (expected value, required flag), filled by the host.
using FilterTable = std::unordered_map<std::string, std::pair<std::string, bool>>;

/// The path type in which the host names the bundle directory.
using BundlePath = kit::filesystem::path;

/// One service object the container obtained and holds; dropping the last copy gives it back.
struct LoadedService {
  cppmicroservices::ServiceReferenceU reference;
  cppmicroservices::InterfaceMapConstPtr service;
};

/// Judges a filter list (a vector of maps) against the host's table; see the README.
/// Never throws: an error while judging lets the bundle or service pass.
RELAY_US_CONTAINER_EXPORT bool checkFilter(const cppmicroservices::Any& filters,
                                           const FilterTable& filterTable, const std::string& name);

/// Starts, stops and reloads the bundles of one directory, and holds the services it loaded.
///
/// Keys. A bundle is recorded under its *component name* (the manifest's `ax.component.name`) by
/// the all and filtered starts, and under the name it was started by otherwise: a *file name* of
/// the bundle directory, or an absolute path within it. The framework knows a bundle by its
/// *location*, the canonical path it was installed from; the listings give locations.
///
/// Locking. The container has one recursive lock. Every method takes it, unless it says otherwise,
/// and holds it while the framework starts, stops or obtains: bundle code then run may call back
/// into the container on the same thread, and any other thread's call waits. So a bundle whose
/// activator calls the container must be started and stopped through the container only:
/// starting or stopping it directly through the framework (or stopping the framework) on one
/// thread while another thread is inside a container call lets each thread wait for the other
/// for good. Destroy or unload the container before the framework stops.
///
/// Lifetime. The destructor waits for calls that other threads have in progress (a restart or an
/// unload releases the lock while it gives services back) before anything goes; never destroy a
/// container from inside one of its own calls. A DirectoryWatcher that still follows the container
/// when it is destroyed ends the process with a message: stop or destroy the watcher first.
///
/// Logging goes to the Boost.Log channel "relay::us_container"; see the README for each record.
/// A method that does not say what it throws passes on what the framework or the installer throws
/// (std::exception kinds).
class RELAY_US_CONTAINER_EXPORT MicroServicesContainer {
public:
  /// `context` is the host's framework context: the one the host handed to
  /// bedrock::cppmicroservices::set_framework_context, since the starts install through it.
  /// `bundlesPath` names the bundle directory; nothing is read before a start.
  MicroServicesContainer(cppmicroservices::BundleContext context, const BundlePath& bundlesPath);
  /// As above, then startBundles(bundles) and loadServices(services). Throws what they throw;
  /// nothing started is stopped then, since the destructor does not run.
  MicroServicesContainer(cppmicroservices::BundleContext context, const BundlePath& bundlesPath,
                         const std::vector<std::string>& bundles, const std::vector<std::string>& services);
  /// Waits for calls in progress on other threads, then unload(). Never throws: an exception from
  /// the unload is logged at error.
  ~MicroServicesContainer();

  MicroServicesContainer(const MicroServicesContainer&) = delete;
  MicroServicesContainer& operator=(const MicroServicesContainer&) = delete;
  MicroServicesContainer(MicroServicesContainer&&) = delete;
  MicroServicesContainer& operator=(MicroServicesContainer&&) = delete;

  /// Starting. startAllBundles installs every bundle of the directory and starts each, recording
  /// it under its component name; the filtered start starts only those whose `ax.relayFilters`
  /// pass `filterTable` (see checkFilter), logging each started or skipped at trace. Both throw
  /// for a missing directory and a failed start, and std::out_of_range naming the bundle's
  /// location for a bundle without a component name; bundles started before stay started and
  /// recorded.
  /// startBundle takes a component name or a file name: a recorded name starts the bundle at
  /// its location, another is installed from the directory first. An empty name does nothing.
  /// A failed install (also of a name with a ".." component or an absolute path outside the
  /// directory) is logged at error, naming the name and the path tried, and passed over with
  /// nothing recorded; a failed start throws.
  void startAllBundles();
  void startBundles(const FilterTable& filterTable);
  void startBundles(const std::vector<std::string>& names);
  void startBundle(const std::string& name);

  /// Stopping, by recorded name; an empty name does nothing, one not recorded stops and records
  /// nothing. A bundle that stopped is no longer recorded. A failed stop is logged at info,
  /// never thrown.
  void stopAllBundles();
  void stopBundles(const std::vector<std::string>& names);
  void stopBundle(const std::string& name);

  /// restartBundle takes any name the container recorded a bundle under (a component name, a
  /// file name, a location) or the location of a recorded bundle. It gives back the held services
  /// of that bundle and of its dependents, with the lock released, stops and starts the bundle
  /// once, and loads every remembered service name again; the records stay as they were. The
  /// location of a bundle the container did not record has its services reloaded and is then
  /// recorded under that location by startBundle; a text that matches nothing is logged at
  /// warning, and nothing changes.
  /// unload gives back every held service, then stops every recorded bundle; reload unloads, then
  /// starts the same bundles through their recorded locations and loads the same names.
  void restartBundle(const std::string& name);
  void reload();
  void unload();

  /// Loading. loadService takes an interface name or, starting with '(', an LDAP filter, and
  /// holds under it each matching service not yet held under it, obtaining it from the
  /// framework (a service factory runs under the lock); logs "Loaded services with name" at info
  /// when it held any. Throws for an invalid filter.
  /// loadAllServices holds each service of the recorded bundles that the container's context
  /// can see, each under its id filter "(service.id=N)"; the filtered load only those whose
  /// `ax.relayStartupLoadFilters` pass `filterTable`, logging each other one at trace.
  /// Each load first gives back held services whose registration is gone, logged at info.
  void loadAllServices();
  void loadServices(const FilterTable& filterTable);
  void loadServices(const std::vector<std::string>& names);
  void loadService(const std::string& name);

  /// Unloading, by the names the services are held under. The services are given back with the
  /// lock released, since a provider's release code may call the container from any thread; a
  /// failed release is logged at error and passed over. Never throws for an unknown name.
  void unloadAllServices();
  void unloadServices(const std::vector<std::string>& names);
  void unloadService(const std::string& name);

  /// The locations of the recorded bundles, and the interface names (objectclass text) of each
  /// held service, in no set order.
  std::vector<std::string> listManuallyLoadedBundles() const;
  std::vector<std::string> listManuallyLoadedServices() const;

  /// Reports. The stream forms write the recorded bundles, their headers and services;
  /// getMicroServicesString is printAllBundles then printAllServices, each locking for itself.
  /// The forms without a stream write to std::cout and cover every bundle of the framework;
  /// printBundleProperties and the location form of printBundleServices take a location.
  /// printService with a stream obtains the service while it reads its users, so the
  /// container's own bundle shows among them. Nothing here logs.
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
  /// Prints every service registered under the interface name `name`.
  void printServiceProperties(const std::string& name);

  /// The stream reports above for any output stream (printAllBundles(std::cout)), writing the same
  /// text; a std::stringstream still takes the forms above. printService also for a const
  /// reference.
  void printAllBundles(std::ostream& out);
  void printAllServices(std::ostream& out);
  void printBundleServices(std::ostream& out, cppmicroservices::Bundle bundle);
  void printService(std::ostream& out, const cppmicroservices::ServiceReference<void>& reference);
  void printService(const cppmicroservices::ServiceReference<void>& reference) const;

private:
  // The library's helpers beside the public methods (the lifecycle steps, the watcher, the
  // inspection) reach the lock, the context and the state's owner through this; see
  // src/core/container_access.h.
  friend struct detail::ContainerAccess;

  mutable std::recursive_mutex mutex;
  cppmicroservices::BundleContext context;
  BundlePath bundlesPath;
  std::unordered_map<std::string, std::string> manuallyLoadedBundles;
  std::set<std::string> manuallyLoadedServiceNames;
  std::unordered_multimap<std::string, LoadedService> manuallyLoadedServices;
  // The one owner of the three registries above and of the bookkeeping they need: nothing else
  // changes them. Declared last, so that it goes first.
  std::unique_ptr<detail::ContainerState> state;
};

} // namespace relay::us_container
