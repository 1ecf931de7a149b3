#pragma once

#include "bundle/bundle_private.h"
#include "service/service_listeners.h"
#include "service/service_registry.h"

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/FrameworkEvent.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace cppmicroservices {

/// One framework instance: its bundles, their lifecycle and its service registry. Bundle and
/// context handles keep it alive; it refers to nothing that refers back to it strongly except
/// through the bundles' own code (activators, services holding contexts).
class CoreBundleContext : public std::enable_shared_from_this<CoreBundleContext> {
  // Only create() can name it, so every instance is owned by a shared_ptr from the start.
  struct Key {
    explicit Key() = default;
  };

public:
  static std::shared_ptr<CoreBundleContext> create();
  explicit CoreBundleContext(Key) {}
  ~CoreBundleContext();
  CoreBundleContext(const CoreBundleContext&) = delete;
  CoreBundleContext& operator=(const CoreBundleContext&) = delete;

  // Before `services`, which delivers its events to it.
  ServiceListeners listeners;
  ServiceRegistry services{listeners};

  std::shared_ptr<BundlePrivate> systemBundle() const { return system_; }
  std::shared_ptr<BundlePrivate> bundle(long id) const;
  std::vector<std::shared_ptr<BundlePrivate>> bundles() const;
  std::vector<std::shared_ptr<BundlePrivate>> bundles(const std::string& location) const;
  /// The bundle's context while it is starting, active or stopping, else null.
  std::shared_ptr<BundleContextPrivate> contextOf(const BundlePrivate& bundle) const;

  /// Reads the manifest from the library file (or takes `manifest` when not empty) without
  /// loading it; the same location again returns the bundle installed there.
  std::shared_ptr<BundlePrivate> install(const std::string& location, const AnyMap& manifest);

  void start(const std::shared_ptr<BundlePrivate>& bundle);
  void stop(const std::shared_ptr<BundlePrivate>& bundle);
  void uninstall(const std::shared_ptr<BundlePrivate>& bundle);

  void initFramework();
  void startFramework();
  void stopFramework();
  FrameworkEvent waitForStop(std::chrono::milliseconds timeout);

private:
  // The lock and the claim on a bundle that each start, stop and uninstall holds.
  class Operation;
  void loadActivator(BundlePrivate& bundle);
  // A bundle starts only in a framework that is starting or active; expects the lock.
  void requireRunningFramework(const BundlePrivate& bundle) const;
  // A "bundle.activator" header that is not a bool is told as a FRAMEWORK_WARNING.
  void warnOfActivatorHeader(const std::shared_ptr<BundlePrivate>& bundle);
  // Another thread's start of the framework while it stops is refused at once; expects the lock.
  template <class Error> void refuseWhileStopping() const;
  // Stops an active bundle; a failure of its activator's Stop comes back, anything else throws.
  std::exception_ptr stopActive(const std::shared_ptr<BundlePrivate>& bundle);
  // Ends a bundle's activity: activator gone, services withdrawn and given back, context invalid.
  void deactivate(BundlePrivate& bundle);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<BundlePrivate> system_;
  std::map<long, std::shared_ptr<BundlePrivate>> installed_;
  // Indexes of `installed_`, so that installs and look-ups by location do not scan every bundle.
  // Ordered: bundles() lists by location, as the installed framework's registry does.
  std::map<std::string, long> byLocation_;
  std::map<std::pair<std::string, std::string>, long> byNameAndVersion_;
  long nextBundleId_ = 1;
};

} // namespace cppmicroservices
