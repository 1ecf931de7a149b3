#include "support/services.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <cppmicroservices/BundleVersion.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace relay::bench {

namespace {

class Service final : public BenchService {
public:
  explicit Service(int value) : m_value(value) {}
  int value() const override { return m_value; }

private:
  int m_value;
};

// Shaped as the framework reads a manifest's JSON: maps with case-insensitive keys.
cppmicroservices::AnyMap axProperty() {
  using cppmicroservices::Any;
  using cppmicroservices::AnyMap;
  const Any filters(std::vector<Any>{
      Any(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, {{"os", Any(std::string("linux"))}}))});
  return AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS, {{"relayStartupLoadFilters", filters}});
}

} // namespace

std::vector<cppmicroservices::ServiceRegistration<BenchService>>
registerServices(const cppmicroservices::Bundle& bundle, int count) {
  auto context = bundle.GetBundleContext();
  if (!context) {
    throw std::runtime_error("bundle " + bundle.GetSymbolicName() + " has no context: is it active?");
  }
  const cppmicroservices::ServiceProperties properties{{"ax", cppmicroservices::Any(axProperty())}};
  std::vector<cppmicroservices::ServiceRegistration<BenchService>> registrations;
  registrations.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    registrations.push_back(context.RegisterService<BenchService>(std::make_shared<Service>(i), properties));
  }
  return registrations;
}

FilterTable loadTable() {
  return FilterTable{{"os", {"linux", false}}};
}

cppmicroservices::Bundle bundleAt(const cppmicroservices::BundleContext& context,
                                  const std::string& location) {
  auto bundles = context.GetBundles(location);
  if (bundles.size() != 1) {
    throw std::runtime_error("expected one bundle at " + location);
  }
  return bundles.front();
}

void installAndStart(cppmicroservices::BundleContext& context, const std::vector<std::string>& locations) {
  std::vector<cppmicroservices::Bundle> installed;
  for (const auto& location : locations) {
    for (auto& bundle : context.InstallBundles(location)) {
      installed.push_back(bundle);
    }
  }
  for (auto& bundle : installed) {
    bundle.Start();
  }
}

void bareSnapshotReads(const cppmicroservices::BundleContext& context) {
  struct Service {
    std::vector<std::pair<std::string, cppmicroservices::Any>> properties;
    std::vector<long> users;
  };
  struct Bundle {
    long id;
    std::string name, version, location, state;
    std::vector<std::pair<std::string, cppmicroservices::Any>> headers;
    std::vector<Service> services;
  };
  std::vector<Bundle> bundles;
  for (const auto& bundle : context.GetBundles()) {
    std::ostringstream state;
    state << bundle.GetState();
    Bundle read{static_cast<long>(bundle.GetBundleId()),
                bundle.GetSymbolicName(),
                bundle.GetVersion().ToString(),
                bundle.GetLocation(),
                state.str(),
                {},
                {}};
    for (const auto& [key, value] : bundle.GetHeaders()) {
      read.headers.emplace_back(key, value);
    }
    for (const auto& reference : bundle.GetRegisteredServices()) {
      Service service;
      for (const auto& key : reference.GetPropertyKeys()) {
        service.properties.emplace_back(key, reference.GetProperty(key));
      }
      for (const auto& user : reference.GetUsingBundles()) {
        service.users.push_back(static_cast<long>(user.GetBundleId()));
      }
      read.services.push_back(std::move(service));
    }
    bundles.push_back(std::move(read));
  }
  benchmark::DoNotOptimize(bundles.data());
}

} // namespace relay::bench
