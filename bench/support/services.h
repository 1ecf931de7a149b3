#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <string>
#include <vector>

namespace relay::bench {

using us_container::BundlePath;
using us_container::FilterTable;
using us_container::LoadedService;
using us_container::MicroServicesContainer;

/// The interface of every benchmark service.
class BenchService {
public:
  virtual ~BenchService() = default;
  virtual int value() const = 0;
};

/// Registers `count` services in the name of `bundle` (which must be active), each with an "ax"
/// map whose startup-load filter list {os: linux} passes the table of loadTable().
std::vector<cppmicroservices::ServiceRegistration<BenchService>>
registerServices(const cppmicroservices::Bundle& bundle, int count);

/// The filter table that every benchmark service passes.
FilterTable loadTable();

/// The one bundle installed from `location`.
cppmicroservices::Bundle bundleAt(const cppmicroservices::BundleContext& context,
                                  const std::string& location);

/// Installs the bundle at each location, then starts each, in order, with the bare framework
/// calls: the order of the container's start, whose installer hands over every bundle of the
/// directory before the first is started. A framework whose start grows with the number of bundles
/// installed then charges both sides alike.
void installAndStart(cppmicroservices::BundleContext& context, const std::vector<std::string>& locations);

/// The framework reads a snapshot makes, bare: every bundle's id, name, version, location, state
/// and headers, and every service's properties and users, copied out and dropped.
void bareSnapshotReads(const cppmicroservices::BundleContext& context);

/// What the bare calls hold per obtained service, as the container's LoadedService does.
using Held = std::vector<LoadedService>;

} // namespace relay::bench
