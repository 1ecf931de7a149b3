#include "report_benchmarks.h"

#include "support/measure.h"
#include "support/services.h"
#include "support/session.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/inspection.h>

#include <cppmicroservices/Constants.h>

#include <filesystem>
#include <memory>

namespace relay::bench {

namespace {

constexpr std::int64_t kBundles = 100;
constexpr std::int64_t kServices = 1000;

struct ReportSet {
  std::filesystem::path directory;
  std::vector<std::string> locations;
};

ReportSet makeReportSet(const BundleFiles& files) {
  ReportSet set;
  set.directory = files.directory("report");
  for (std::int64_t i = 0; i < kBundles; ++i) {
    const auto name = "bench_r" + std::to_string(1000 + i);
    set.locations.push_back(
        files.write(set.directory, name, benchManifest(name, "report_" + std::to_string(i))));
  }
  return set;
}

using Registrations = std::vector<std::vector<cppmicroservices::ServiceRegistration<BenchService>>>;

Registrations registerEach(const cppmicroservices::BundleContext& context,
                           const std::vector<std::string>& locations) {
  Registrations registrations;
  for (const auto& location : locations) {
    registrations.push_back(
        registerServices(bundleAt(context, location), static_cast<int>(kServices / kBundles)));
  }
  return registrations;
}

void append(std::string& text, const std::string& part) {
  text += part;
  text += '\n';
}

/// The framework calls of the report, their answers gathered into one text.
std::string bareReport(cppmicroservices::BundleContext& context, const std::vector<std::string>& locations,
                       const Held& held) {
  using cppmicroservices::Constants::OBJECTCLASS;
  using cppmicroservices::Constants::SERVICE_ID;
  std::string text;
  for (const auto& location : locations) {
    for (const auto& bundle : context.GetBundles(location)) {
      append(text, bundle.GetSymbolicName());
      append(text, std::to_string(bundle.GetBundleId()));
      append(text, std::to_string(static_cast<int>(bundle.GetState())));
      for (const auto& [key, value] : bundle.GetHeaders()) {
        append(text, key);
        append(text, value.ToString());
      }
    }
  }
  for (const auto& service : held) {
    append(text, service.reference.GetProperty(OBJECTCLASS).ToString());
  }
  for (const auto& location : locations) {
    for (const auto& bundle : context.GetBundles(location)) {
      append(text, bundle.GetSymbolicName());
      for (const auto& reference : bundle.GetRegisteredServices()) {
        append(text, reference.GetProperty(SERVICE_ID).ToString());
        const auto services = context.GetService(reference);
        for (const auto& entry : *services) {
          append(text, entry.first);
        }
        for (const auto& key : reference.GetPropertyKeys()) {
          append(text, key);
          append(text, reference.GetProperty(key).ToString());
        }
        for (const auto& user : reference.GetUsingBundles()) {
          append(text, user.GetSymbolicName());
        }
      }
    }
  }
  return text;
}

} // namespace

void registerReportBenchmarks(const BundleFiles& files) {
  const auto set = std::make_shared<const ReportSet>(makeReportSet(files));
  registerPair(
      "getMicroServicesString, 1000 services",
      [set](benchmark::State& state) {
        Session session;
        MicroServicesContainer container(session.context, BundlePath(set->directory.string()));
        container.startAllBundles();
        const auto registrations = registerEach(session.context, set->locations);
        container.loadAllServices();
        for (auto _ : state) {
          timed(state, [&] { benchmark::DoNotOptimize(container.getMicroServicesString()); });
        }
        state.counters["items"] = static_cast<double>(kServices);
      },
      [set](benchmark::State& state) {
        Session session;
        installAndStart(session.context, set->locations);
        const auto registrations = registerEach(session.context, set->locations);
        Held held;
        for (const auto& location : set->locations) {
          for (const auto& reference : bundleAt(session.context, location).GetRegisteredServices()) {
            held.push_back(LoadedService{reference, session.context.GetService(reference)});
          }
        }
        for (auto _ : state) {
          timed(state, [&] { benchmark::DoNotOptimize(bareReport(session.context, set->locations, held)); });
        }
        state.counters["items"] = static_cast<double>(kServices);
      },
      {kBundles});

  registerPair(
      "takeSnapshot, 1000 services",
      [set](benchmark::State& state) {
        Session session;
        MicroServicesContainer container(session.context, BundlePath(set->directory.string()));
        container.startAllBundles();
        const auto registrations = registerEach(session.context, set->locations);
        container.loadAllServices();
        for (auto _ : state) {
          timed(state, [&] { benchmark::DoNotOptimize(us_container::takeSnapshot(container, {})); });
        }
        state.counters["items"] = static_cast<double>(kServices);
      },
      [set](benchmark::State& state) {
        Session session;
        installAndStart(session.context, set->locations);
        const auto registrations = registerEach(session.context, set->locations);
        Held held;
        for (const auto& location : set->locations) {
          for (const auto& reference : bundleAt(session.context, location).GetRegisteredServices()) {
            held.push_back(LoadedService{reference, session.context.GetService(reference)});
          }
        }
        for (auto _ : state) {
          timed(state, [&] { bareSnapshotReads(session.context); });
        }
        state.counters["items"] = static_cast<double>(kServices);
      },
      {kBundles});
}

} // namespace relay::bench
