#include "service_benchmarks.h"

#include "support/measure.h"
#include "support/services.h"
#include "support/session.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Constants.h>

#include <memory>

namespace relay::bench {

namespace {

/// The component name under which the container records the provider.
const char* const kProviderName = "provider";

/// The provider started by a container, with `count` services registered in its name.
struct ContainerSetup {
  ContainerSetup(const Provider& provider, std::int64_t count)
      : container(session.context, BundlePath(provider.directory)) {
    container.startAllBundles();
    registrations = registerServices(bundleAt(session.context, provider.location), static_cast<int>(count));
  }
  Session session;
  MicroServicesContainer container;
  std::vector<cppmicroservices::ServiceRegistration<BenchService>> registrations;
};

/// The provider installed and started with the bare calls, with `count` services.
struct BareSetup {
  BareSetup(const Provider& provider, std::int64_t count) {
    installAndStart(session.context, {provider.location});
    registrations = registerServices(bundleAt(session.context, provider.location), static_cast<int>(count));
  }
  Session session;
  std::vector<cppmicroservices::ServiceRegistration<BenchService>> registrations;
  Held held;
};

/// Obtains every service of the bundle at `location` as the load-all does: each reference the
/// bundle registered, its id read, the service obtained and held. Not inlined, so that callgrind's
/// --toggle-collect can count it alone.
[[gnu::noinline]] void bareLoadAll(BareSetup& setup, const std::string& location, bool readFilters) {
  auto& context = setup.session.context;
  for (const auto& bundle : context.GetBundles(location)) {
    for (const auto& reference : bundle.GetRegisteredServices()) {
      auto id = reference.GetProperty(cppmicroservices::Constants::SERVICE_ID).ToString();
      benchmark::DoNotOptimize(id);
      if (readFilters) {
        auto ax = reference.GetProperty("ax");
        benchmark::DoNotOptimize(ax);
      }
      setup.held.push_back(LoadedService{reference, context.GetService(reference)});
    }
  }
}

/// The id filter of every service the bundle at `location` registered, as the load-all made them
/// before it handed over the references it collected.
std::vector<std::string> idFilters(const cppmicroservices::BundleContext& context,
                                   const std::string& location) {
  std::vector<std::string> filters;
  for (const auto& bundle : context.GetBundles(location)) {
    for (const auto& reference : bundle.GetRegisteredServices()) {
      filters.push_back(
          "(service.id=" + reference.GetProperty(cppmicroservices::Constants::SERVICE_ID).ToString() + ")");
    }
  }
  return filters;
}

void countItems(benchmark::State& state) {
  state.counters["items"] = static_cast<double>(state.range(0));
}

} // namespace

Provider makeProvider(const BundleFiles& files) {
  const auto directory = files.directory("provider");
  return Provider{directory.string(),
                  files.write(directory, "bench_provider", benchManifest("bench_provider", kProviderName))};
}

void registerServiceBenchmarks(const BundleFiles& files, bool quick) {
  const auto provider = std::make_shared<const Provider>(makeProvider(files));
  const std::vector<std::int64_t> sizes =
      quick ? std::vector<std::int64_t>{1000, 10000} : std::vector<std::int64_t>{100, 1000, 10000};

  registerPair(
      "loadAllServices",
      [provider](benchmark::State& state) {
        ContainerSetup setup(*provider, state.range(0));
        for (auto _ : state) {
          timed(state, [&] { setup.container.loadAllServices(); });
          setup.container.unloadAllServices();
        }
        countItems(state);
      },
      [provider](benchmark::State& state) {
        BareSetup setup(*provider, state.range(0));
        for (auto _ : state) {
          timed(state, [&] { bareLoadAll(setup, provider->location, false); });
          setup.held.clear();
        }
        countItems(state);
      },
      sizes);

  registerPair(
      "loadServices(filters)",
      [provider](benchmark::State& state) {
        ContainerSetup setup(*provider, state.range(0));
        const FilterTable table = loadTable();
        for (auto _ : state) {
          timed(state, [&] { setup.container.loadServices(table); });
          setup.container.unloadAllServices();
        }
        countItems(state);
      },
      [provider](benchmark::State& state) {
        BareSetup setup(*provider, state.range(0));
        for (auto _ : state) {
          timed(state, [&] { bareLoadAll(setup, provider->location, true); });
          setup.held.clear();
        }
        countItems(state);
      },
      sizes);

  // The installed framework answers a service id filter by testing every service: at 10000
  // services one call takes seconds, so that size runs once.
  const Configure onceWhenSlow = [](benchmark::internal::Benchmark& benchmark, std::int64_t size) {
    if (RELAY_BENCH_REAL_FRAMEWORK && size >= 10000) {
      benchmark.Iterations(1)->Repetitions(1);
    }
  };
  // The load-all as it was: the same id filters, each handed to loadService, which queries the
  // framework with it.
  registerPair(
      "loadAllServices, old way",
      [provider](benchmark::State& state) {
        ContainerSetup setup(*provider, state.range(0));
        for (auto _ : state) {
          timed(state,
                [&] { setup.container.loadServices(idFilters(setup.session.context, provider->location)); });
          setup.container.unloadAllServices();
        }
        countItems(state);
      },
      [provider](benchmark::State& state) {
        BareSetup setup(*provider, state.range(0));
        auto& context = setup.session.context;
        for (auto _ : state) {
          timed(state, [&] {
            for (const auto& filter : idFilters(context, provider->location)) {
              for (const auto& reference : context.GetServiceReferences(std::string(), filter)) {
                setup.held.push_back(LoadedService{reference, context.GetService(reference)});
              }
            }
          });
          setup.held.clear();
        }
        countItems(state);
      },
      quick ? std::vector<std::int64_t>{1000} : sizes, onceWhenSlow);

  registerPair(
      "unloadAllServices",
      [provider](benchmark::State& state) {
        ContainerSetup setup(*provider, state.range(0));
        for (auto _ : state) {
          setup.container.loadAllServices();
          timed(state, [&] { setup.container.unloadAllServices(); });
        }
        countItems(state);
      },
      [provider](benchmark::State& state) {
        BareSetup setup(*provider, state.range(0));
        for (auto _ : state) {
          bareLoadAll(setup, provider->location, false);
          timed(state, [&] { setup.held.clear(); });
        }
        countItems(state);
      },
      sizes);

  // Stopping the bundle withdraws every service it registered; nothing is held.
  registerPair(
      "stopBundle(services)",
      [provider](benchmark::State& state) {
        ContainerSetup setup(*provider, state.range(0));
        for (auto _ : state) {
          timed(state, [&] { setup.container.stopBundle(kProviderName); });
          setup.container.startAllBundles();
          setup.registrations = registerServices(bundleAt(setup.session.context, provider->location),
                                                 static_cast<int>(state.range(0)));
        }
        countItems(state);
      },
      [provider](benchmark::State& state) {
        BareSetup setup(*provider, state.range(0));
        auto bundle = bundleAt(setup.session.context, provider->location);
        for (auto _ : state) {
          timed(state, [&] { bundle.Stop(); });
          bundle.Start();
          setup.registrations = registerServices(bundle, static_cast<int>(state.range(0)));
        }
        countItems(state);
      },
      sizes);
}

} // namespace relay::bench
