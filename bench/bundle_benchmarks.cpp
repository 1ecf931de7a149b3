#include "bundle_benchmarks.h"

#include "support/measure.h"
#include "support/services.h"
#include "support/session.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <algorithm>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>

namespace relay::bench {

namespace {

std::string numbered(const std::string& prefix, std::int64_t index) {
  std::ostringstream name;
  name << prefix << std::setw(4) << std::setfill('0') << index;
  return name.str();
}

/// A directory of `count` bundles, each with a filter list that startTable() passes on its second
/// element; the locations in the installer's (file name) order.
BundleSet makeBundleSet(const BundleFiles& files, std::int64_t count) {
  BundleSet set;
  const std::string tag = "b" + std::to_string(count) + "_";
  set.directory = files.directory("bundles-" + std::to_string(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto name = numbered("bench_" + tag, i);
    set.locations.push_back(
        files.write(set.directory, name,
                    benchManifest(name, numbered("component_", i),
                                  R"([{"os": "windows"}, {"os": "linux", "arch": "x86_64"}])")));
  }
  return set;
}

/// A chain of `count` bundles, each with a component name of its own; the first one's is
/// "chain link 0", which the restart goes by.
BundleSet makeChain(const BundleFiles& files, std::int64_t count) {
  BundleSet set;
  const std::string tag = "c" + std::to_string(count) + "_";
  set.directory = files.directory("chain-" + std::to_string(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto name = numbered("bench_" + tag, i);
    set.locations.push_back(
        files.write(set.directory, name, benchManifest(name, "chain link " + std::to_string(i))));
  }
  return set;
}

FilterTable startTable() {
  return FilterTable{{"os", {"linux", false}}, {"arch", {"x86_64", true}}};
}

/// Bundle i registers service i and uses service i - 1, so every bundle depends on the first.
class Chain {
public:
  Chain(const cppmicroservices::BundleContext& context, const std::vector<std::string>& locations) {
    for (const auto& location : locations) {
      auto bundle = bundleAt(context, location);
      auto bundleContext = bundle.GetBundleContext();
      if (!m_registrations.empty()) {
        m_uses.push_back(bundleContext.GetService(m_registrations.back().front().GetReference()));
      }
      m_registrations.push_back(registerServices(bundle, 1));
    }
  }

private:
  std::vector<std::vector<cppmicroservices::ServiceRegistration<BenchService>>> m_registrations;
  std::vector<std::shared_ptr<BenchService>> m_uses;
};

/// What the container does for restartBundle, with the bare calls: walk the bundles that depend
/// on the restarted one, give back what is held of their services, stop and start the bundle,
/// and query every remembered filter again, obtaining what is no longer held. References are
/// compared with ==, which costs the installed framework far less than its ordering does. Not
/// inlined, so that callgrind's --toggle-collect can count it alone.
[[gnu::noinline]] void bareRestart(cppmicroservices::BundleContext& context, const std::string& location,
                 std::vector<std::pair<std::string, LoadedService>>& held) {
  for (auto bundle : context.GetBundles(location)) {
    std::set<cppmicroservices::Bundle> toVisit{bundle};
    std::set<cppmicroservices::Bundle> visited;
    std::vector<cppmicroservices::ServiceReferenceU> affected;
    while (!toVisit.empty()) {
      const auto current = *toVisit.begin();
      visited.insert(current);
      toVisit.erase(toVisit.begin());
      for (const auto& reference : current.GetRegisteredServices()) {
        affected.push_back(reference);
        for (const auto& user : reference.GetUsingBundles()) {
          if (visited.count(user) == 0) {
            toVisit.insert(user);
          }
        }
      }
    }
    std::vector<std::string> names;
    std::set<std::string> kept;
    std::vector<std::pair<std::string, LoadedService>> remaining;
    for (auto& entry : held) {
      names.push_back(entry.first);
      if (std::find(affected.begin(), affected.end(), entry.second.reference) == affected.end()) {
        kept.insert(entry.first);
        remaining.push_back(std::move(entry));
      }
    }
    held = std::move(remaining);
    affected.clear();

    bundle.Stop();
    bundle.Start();
    for (const auto& name : names) {
      const auto references = context.GetServiceReferences(std::string(), name);
      if (kept.count(name) != 0) {
        continue;
      }
      for (const auto& reference : references) {
        held.emplace_back(name, LoadedService{reference, context.GetService(reference)});
      }
    }
  }
}

} // namespace

void registerBundleBenchmarks(const BundleFiles& files, bool quick) {
  // Quick runs keep the ends: the per-bundle cost is judged by its growth from 10 to 1000 bundles.
  const std::vector<std::int64_t> setSizes =
      quick ? std::vector<std::int64_t>{10, 1000} : std::vector<std::int64_t>{10, 100, 1000};
  // 2: one bundle and the one that depends on it.
  const std::vector<std::int64_t> chainSizes =
      quick ? std::vector<std::int64_t>{2, 100} : std::vector<std::int64_t>{1, 2, 10, 100};
  auto sets = std::make_shared<std::map<std::int64_t, BundleSet>>();
  for (const std::int64_t count : setSizes) {
    (*sets)[count] = makeBundleSet(files, count);
  }
  auto chains = std::make_shared<std::map<std::int64_t, BundleSet>>();
  for (const std::int64_t count : chainSizes) {
    (*chains)[count] = makeChain(files, count);
  }

  const auto bareStart = [sets](benchmark::State& state) {
    const auto& set = sets->at(state.range(0));
    for (auto _ : state) {
      Session session;
      timed(state, [&] { installAndStart(session.context, set.locations); });
    }
    state.counters["items"] = static_cast<double>(state.range(0));
  };

  registerPair(
      "startAllBundles",
      [sets](benchmark::State& state) {
        const auto& set = sets->at(state.range(0));
        for (auto _ : state) {
          Session session;
          MicroServicesContainer container(session.context, BundlePath(set.directory.string()));
          timed(state, [&] { container.startAllBundles(); });
        }
        state.counters["items"] = static_cast<double>(state.range(0));
      },
      bareStart, setSizes);

  registerPair(
      "startBundles(filters)",
      [sets](benchmark::State& state) {
        const auto& set = sets->at(state.range(0));
        const FilterTable table = startTable();
        for (auto _ : state) {
          Session session;
          MicroServicesContainer container(session.context, BundlePath(set.directory.string()));
          timed(state, [&] { container.startBundles(table); });
        }
        state.counters["items"] = static_cast<double>(state.range(0));
      },
      bareStart, setSizes);

  registerPair(
      "restartBundle(chain)",
      [chains](benchmark::State& state) {
        const auto& chain = chains->at(state.range(0));
        for (auto _ : state) {
          Session session;
          MicroServicesContainer container(session.context, BundlePath(chain.directory.string()));
          container.startAllBundles();
          const Chain uses(session.context, chain.locations);
          container.loadAllServices();
          timed(state, [&] { container.restartBundle("chain link 0"); });
        }
        state.counters["items"] = static_cast<double>(state.range(0));
      },
      [chains](benchmark::State& state) {
        const auto& chain = chains->at(state.range(0));
        for (auto _ : state) {
          Session session;
          installAndStart(session.context, chain.locations);
          const Chain uses(session.context, chain.locations);
          std::vector<std::pair<std::string, LoadedService>> held;
          for (const auto& location : chain.locations) {
            for (const auto& reference : bundleAt(session.context, location).GetRegisteredServices()) {
              held.emplace_back("(service.id=" + reference.GetProperty("service.id").ToString() + ")",
                                LoadedService{reference, session.context.GetService(reference)});
            }
          }
          timed(state, [&] { bareRestart(session.context, chain.locations.front(), held); });
        }
        state.counters["items"] = static_cast<double>(state.range(0));
      },
      chainSizes);
}

} // namespace relay::bench
