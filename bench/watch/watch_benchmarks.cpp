// The directory watcher: how soon a bundle renamed into the watched directory has its service
// held (median and 99th percentile over many runs), what the watcher costs while nothing
// changes, what each update of a bundle costs in time and memory, and what 1 000 updates leave
// behind (memory, mappings, disk) beside the framework's own loop doing the same. Not a test.
#include "support/session.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>

#include <benchmark/benchmark.h>

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Kind = relay::us_container::WatchEvent::Kind;

const std::string bundleFile = "libbench_watched.so";

/// A watched directory and a staging directory beside it, on one file system, removed at the end.
class Directories {
public:
  Directories() {
    std::string pattern = (fs::temp_directory_path() / "relay-watch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary directory");
    }
    root = pattern;
    fs::create_directory(watched());
    fs::create_directory(staging());
  }
  ~Directories() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  Directories(const Directories&) = delete;
  Directories& operator=(const Directories&) = delete;

  fs::path watched() const { return root / "bundles"; }
  fs::path staging() const { return root / "staging"; }

  /// Renames `source`'s copy in as `file`; returns when the rename was made.
  Clock::time_point renameIn(const fs::path& source, const std::string& file) const {
    fs::copy_file(source, staging() / file, fs::copy_options::overwrite_existing);
    const auto made = Clock::now();
    fs::rename(staging() / file, watched() / file);
    return made;
  }

  fs::path root;
};

/// The events of one kind as they come, each with the time the watcher reported it.
class Arrivals {
public:
  std::function<void(const relay::us_container::WatchEvent&)> handler() {
    return [this](const relay::us_container::WatchEvent& event) {
      const auto now = Clock::now();
      {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_times[event.kind].push_back(now);
      }
      m_changed.notify_all();
    };
  }

  /// The time of the `count`-th event of `kind`; none after ten seconds.
  std::optional<Clock::time_point> waitFor(Kind kind, std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_times[kind].size() >= count; })) {
      return std::nullopt;
    }
    return m_times[kind][count - 1];
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<Kind, std::vector<Clock::time_point>> m_times;
};

/// A framework, a container over a watched directory and its watcher.
struct Watching {
  explicit Watching(relay::us_container::WatchOptions options) : container(session.context, path()) {
    options.onEvent = arrivals.handler();
    watcher = std::make_unique<relay::us_container::DirectoryWatcher>(container, std::move(options));
    watcher->start();
  }
  kit::filesystem::path path() const { return kit::filesystem::path(directories.watched().string()); }

  Directories directories;
  relay::bench::Session session;
  relay::us_container::MicroServicesContainer container;
  Arrivals arrivals;
  std::unique_ptr<relay::us_container::DirectoryWatcher> watcher;
};

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

/// The value below which `fraction` of the samples lie.
double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

void reportLatencies(benchmark::State& state, const std::vector<double>& samples) {
  if (samples.empty()) {
    return;
  }
  state.counters["median_ms"] = percentile(samples, 0.5);
  state.counters["p99_ms"] = percentile(samples, 0.99);
  state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
}

/// One value of /proc/self/status, in kB.
double statusKilobytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      return std::stod(line.substr(key.size() + 1));
    }
  }
  return -1;
}

/// The size of every mapping of a file below a ".relay-watch" directory, in kB.
double mappedCopiesKilobytes() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  double bytes = 0;
  while (std::getline(maps, line)) {
    if (line.find("/.relay-watch/") == std::string::npos) {
      continue;
    }
    std::istringstream range(line.substr(0, line.find(' ')));
    unsigned long begin = 0;
    unsigned long end = 0;
    char dash = 0;
    range >> std::hex >> begin >> dash >> end;
    bytes += static_cast<double>(end - begin);
  }
  return bytes / 1024;
}

/// What the process holds: resident memory, mappings, and the disk blocks of files deleted while
/// still mapped (which df counts and du does not).
struct Footprint {
  double residentKilobytes = 0;
  double mappings = 0;
  double deletedMappedKilobytes = 0;
};

Footprint footprint() {
  Footprint now;
  now.residentKilobytes = statusKilobytes("VmRSS");
  std::ifstream maps("/proc/self/maps");
  std::set<std::pair<unsigned long, unsigned long>> deleted; // device and inode, each file once
  std::string line;
  while (std::getline(maps, line)) {
    ++now.mappings;
    if (line.size() < 10 || line.compare(line.size() - 10, 10, " (deleted)") != 0) {
      continue;
    }
    // /proc/self/map_files names each mapping by its range and still reaches a deleted file.
    struct stat status {};
    const std::string range = line.substr(0, line.find(' '));
    if (::stat(("/proc/self/map_files/" + range).c_str(), &status) == 0 &&
        deleted.emplace(status.st_dev, status.st_ino).second) {
      now.deletedMappedKilobytes += static_cast<double>(status.st_blocks) * 512 / 1024;
    }
  }
  return now;
}

void reportGrowth(benchmark::State& state, const Footprint& before, std::size_t updates) {
  const Footprint after = footprint();
  const auto perUpdate = [&](double grown) { return grown / static_cast<double>(updates); };
  state.counters["rss_kB_per_update"] = perUpdate(after.residentKilobytes - before.residentKilobytes);
  state.counters["mappings_per_update"] = perUpdate(after.mappings - before.mappings);
  state.counters["deleted_mapped_disk_kB_per_update"] =
      perUpdate(after.deletedMappedKilobytes - before.deletedMappedKilobytes);
  state.counters["bundle_file_kB"] = static_cast<double>(fs::file_size(RELAY_BENCH_WATCHED_V1)) / 1024;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// From the rename of a new bundle into the directory to the watcher's "started" event, which it
// reports once the bundle's services are held. The file is removed again between runs.
void BM_RenameToHeld(benchmark::State& state) {
  relay::us_container::WatchOptions options;
  options.settleTime = std::chrono::milliseconds(state.range(0));
  Watching watching(std::move(options));
  std::vector<double> samples;
  std::size_t runs = 0;
  for (auto _ : state) {
    ++runs;
    const auto renamed = watching.directories.renameIn(RELAY_BENCH_WATCHED_V1, bundleFile);
    const auto held = watching.arrivals.waitFor(Kind::started, runs);
    if (!held) {
      state.SkipWithError("the bundle was not started within 10 s");
      break;
    }
    samples.push_back(milliseconds(*held - renamed));
    state.SetIterationTime(std::chrono::duration<double>(*held - renamed).count());
    fs::remove(watching.directories.watched() / bundleFile);
    if (!watching.arrivals.waitFor(Kind::removed, runs)) {
      state.SkipWithError("the bundle was not removed within 10 s");
      break;
    }
  }
  reportLatencies(state, samples);
}
BENCHMARK(BM_RenameToHeld)
    ->ArgName("settle_ms")
    ->Arg(50)
    ->Arg(10)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Replacing the bundle by its other build, renamed over it, again and again: the time to the
// "updated" event, and what each update leaves in memory (the old build stays mapped).
void BM_Update(benchmark::State& state) {
  Watching watching(relay::us_container::WatchOptions{});
  watching.directories.renameIn(RELAY_BENCH_WATCHED_V1, bundleFile);
  if (!watching.arrivals.waitFor(Kind::started, 1)) {
    state.SkipWithError("the bundle was not started within 10 s");
    return;
  }
  const double residentBefore = statusKilobytes("VmRSS");
  const double virtualBefore = statusKilobytes("VmSize");
  const double mappedBefore = mappedCopiesKilobytes();
  std::vector<double> samples;
  std::size_t updates = 0;
  for (auto _ : state) {
    ++updates;
    const auto renamed = watching.directories.renameIn(
        updates % 2 == 1 ? RELAY_BENCH_WATCHED_V2 : RELAY_BENCH_WATCHED_V1, bundleFile);
    const auto updated = watching.arrivals.waitFor(Kind::updated, updates);
    if (!updated) {
      state.SkipWithError("the bundle was not updated within 10 s");
      return;
    }
    samples.push_back(milliseconds(*updated - renamed));
    state.SetIterationTime(std::chrono::duration<double>(*updated - renamed).count());
  }
  const auto perUpdate = [&](double after, double before) {
    return (after - before) / static_cast<double>(updates);
  };
  state.counters["rss_kB_per_update"] = perUpdate(statusKilobytes("VmRSS"), residentBefore);
  state.counters["vsz_kB_per_update"] = perUpdate(statusKilobytes("VmSize"), virtualBefore);
  state.counters["copies_mapped_kB_per_update"] = perUpdate(mappedCopiesKilobytes(), mappedBefore);
  state.counters["bundle_file_kB"] = static_cast<double>(fs::file_size(RELAY_BENCH_WATCHED_V1)) / 1024;
  reportLatencies(state, samples);
}
BENCHMARK(BM_Update)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// 1 000 updates through the watcher, each build renamed over the other: what the process keeps of
// them. Set beside BM_BareLoop, the framework's own install, start, stop and uninstall of fresh
// copies, which keeps the same.
void BM_UpdateCost(benchmark::State& state) {
  Watching watching(relay::us_container::WatchOptions{});
  watching.directories.renameIn(RELAY_BENCH_WATCHED_V1, bundleFile);
  if (!watching.arrivals.waitFor(Kind::started, 1)) {
    state.SkipWithError("the bundle was not started within 10 s");
    return;
  }
  const Footprint before = footprint();
  std::size_t updates = 0;
  for (auto _ : state) {
    ++updates;
    watching.directories.renameIn(updates % 2 == 1 ? RELAY_BENCH_WATCHED_V2 : RELAY_BENCH_WATCHED_V1,
                                  bundleFile);
    if (!watching.arrivals.waitFor(Kind::updated, updates)) {
      state.SkipWithError("the bundle was not updated within 10 s");
      return;
    }
  }
  reportGrowth(state, before, updates);
}
BENCHMARK(BM_UpdateCost)->Iterations(1000)->Unit(benchmark::kMillisecond);

// The framework alone: each round copies a build to a path never used before (the loader hands
// out a library already loaded from a path again), installs, starts, stops and uninstalls it, and
// deletes the copy, as the watcher does for an update.
void BM_BareLoop(benchmark::State& state) {
  Directories directories;
  relay::bench::Session session;
  std::size_t rounds = 0;
  const auto round = [&] {
    ++rounds;
    const fs::path copy = directories.staging() / (std::to_string(rounds) + "-" + bundleFile);
    fs::copy_file(rounds % 2 == 1 ? RELAY_BENCH_WATCHED_V2 : RELAY_BENCH_WATCHED_V1, copy);
    for (auto& bundle : session.context.InstallBundles(copy.string())) {
      bundle.Start();
      bundle.Stop();
      bundle.Uninstall();
    }
    fs::remove(copy);
  };
  round();
  const Footprint before = footprint();
  for (auto _ : state) {
    round();
  }
  reportGrowth(state, before, rounds - 1);
}
BENCHMARK(BM_BareLoop)->Iterations(1000)->Unit(benchmark::kMillisecond);

// The process's processor time per second of wall time while the watcher follows a directory of
// 50 bundle files in which nothing changes: through file events (0), or polling every 500 ms (1)
// or every 50 ms (2).
void BM_Idle(benchmark::State& state) {
  relay::us_container::WatchOptions options;
  options.polling = state.range(0) != 0;
  options.pollInterval = std::chrono::milliseconds(state.range(0) == 2 ? 50 : 500);
  Watching watching(std::move(options));
  // Files of bundle names that fail once at the start and are then only looked at.
  for (int index = 0; index < 50; ++index) {
    std::ofstream(watching.directories.watched() / ("libidle_" + std::to_string(index) + ".so")) << "idle";
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    cpu += cpuSeconds() - cpuBefore;
    wall += std::chrono::duration<double>(Clock::now() - wallBefore).count();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - wallBefore).count());
  }
  state.counters["cpu_us_per_s"] = cpu / wall * 1e6;
}
BENCHMARK(BM_Idle)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // The watcher's records would go to Boost.Log's console default; only the figures matter here.
  bedrock::log::set_channel_mask("relay::us_container", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
