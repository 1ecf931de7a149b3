#pragma once

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleVersion.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace cppmicroservices {

struct BundleActivator;
class CoreBundleContext;
class BundleContextPrivate;

/// Now, in whole milliseconds as the installed framework records a bundle's changes.
inline Bundle::TimeStamp modificationTime() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now());
}

/// One installed bundle. The descriptive fields never change after install; the lifecycle fields
/// are guarded by the framework's bundle mutex, `state` is also readable without it.
class BundlePrivate {
public:
  BundlePrivate(std::weak_ptr<CoreBundleContext> framework, long bundleId, std::string bundleLocation,
                std::string name, BundleVersion bundleVersion, AnyMap manifest, bool activated);
  ~BundlePrivate();
  BundlePrivate(const BundlePrivate&) = delete;
  BundlePrivate& operator=(const BundlePrivate&) = delete;

  const std::weak_ptr<CoreBundleContext> core;
  const long id;
  const std::string location;
  const std::string symbolicName;
  const BundleVersion version;
  const AnyMap headers;
  const bool hasActivator;

  std::atomic<Bundle::State> state{Bundle::STATE_INSTALLED};
  std::atomic<Bundle::TimeStamp> lastModified{modificationTime()};

  // Set while a thread starts or stops the bundle; other threads wait, the same thread re-entering
  // returns at once.
  bool busy = false;
  std::thread::id operatingThread;

  std::shared_ptr<BundleContextPrivate> context;
  // Libraries stay loaded for the life of the process: service objects and their code may
  // outlive the bundle's activity, the framework and any record of them.
  void* library = nullptr;
  BundleActivator* activator = nullptr;
  void (*destroyActivator)(BundleActivator*) = nullptr;
  // Fills the bundle's own slot for GetBundleContext(); absent from libraries built without it.
  void (*setOwnContext)(const std::weak_ptr<BundleContextPrivate>*) = nullptr;
};

/// What a BundleContext handle points to; valid from the start of its bundle to its stop.
class BundleContextPrivate {
public:
  explicit BundleContextPrivate(const std::shared_ptr<BundlePrivate>& owner) : bundle(owner) {}

  const std::weak_ptr<BundlePrivate> bundle;
  std::atomic<bool> valid{true};
};

Bundle MakeBundle(const std::shared_ptr<BundlePrivate>& d);
std::shared_ptr<BundlePrivate> GetPrivate(const Bundle& bundle);
BundleContext MakeBundleContext(const std::shared_ptr<BundleContextPrivate>& d);
std::shared_ptr<BundleContextPrivate> GetPrivate(const BundleContext& context);

/// "Bundle <name> (location=<location>)", the way failures name a bundle.
std::string describe(const BundlePrivate& bundle);

} // namespace cppmicroservices
