// The web console under load, on loopback: requests per second and p99 latency of /healthz and
// of the snapshot at 1,000 bundles and 10,000 services with 64 connections (Debian's wrk), the
// time from a bundle file renamed into a watched directory to its "started" event reaching a
// connected client of the event stream, and the memory an idle connection costs.
#include "support/bundle_files.h"
#include "support/services.h"
#include "support/session.h"

#include <relay/us_container/Console.h>
#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/inspection.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The bytes allocated through new, now and at their peak, for the memory a snapshot and its JSON
// take beside the document.
std::atomic<std::size_t> allocatedNow{0};
std::atomic<std::size_t> allocatedPeak{0};

void* counted(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  const std::size_t now = allocatedNow += malloc_usable_size(block);
  std::size_t peak = allocatedPeak.load();
  while (now > peak && !allocatedPeak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void released(void* block) noexcept {
  if (block != nullptr) {
    allocatedNow -= malloc_usable_size(block);
    std::free(block);
  }
}

void* operator new(std::size_t size) {
  return counted(size);
}
void* operator new[](std::size_t size) {
  return counted(size);
}
void operator delete(void* block) noexcept {
  released(block);
}
void operator delete[](void* block) noexcept {
  released(block);
}
void operator delete(void* block, std::size_t) noexcept {
  released(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  released(block);
}

namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using relay::us_container::Console;
using relay::us_container::ConsoleOptions;

constexpr int bundleCount = 1000;
constexpr int servicesPerBundle = 10;
constexpr int idleConnections = 1000;
constexpr int renames = 30;

struct WrkFigures {
  std::string requestsPerSecond;
  std::string p99;
};

// wrk's own summary lines: "Requests/sec:" and the 99% row of --latency.
WrkFigures runWrk(unsigned short port, const std::string& path) {
  const std::string command =
      "wrk -t4 -c64 -d5s --latency --timeout 30s http://127.0.0.1:" + std::to_string(port) + path + " 2>&1";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    throw std::runtime_error("cannot run wrk");
  }
  WrkFigures figures;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
    const std::string text(line.data());
    if (text.rfind("Requests/sec:", 0) == 0) {
      figures.requestsPerSecond = text.substr(13, text.find_last_not_of(" \n") - 12);
    } else if (text.find(" 99%") == 0 || text.find("     99%") == 0) {
      figures.p99 = text.substr(text.find('%') + 1, text.find_last_not_of(" \n") - text.find('%'));
    }
  }
  return figures;
}

double residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stod(line.substr(6));
    }
  }
  return 0;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? text : text.substr(first);
}

void takeSnapshotOnce(unsigned short port) {
  net::io_context io;
  net::ip::tcp::socket socket(io);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  net::write(socket, net::buffer("GET /api/snapshot HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nConnection: close\r\n\r\n"));
  std::string answer;
  boost::system::error_code end;
  net::read(socket, net::dynamic_buffer(answer), end);
}

template <class Call> double medianMilliseconds(int runs, Call&& call) {
  std::vector<double> samples;
  for (int run = 0; run < runs; ++run) {
    const auto begun = Clock::now();
    call();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void row(const std::string& what, double value, const std::string& ceiling, double ceilingValue,
         const std::string& unit) {
  std::cout << "| " << what << " | " << value << unit << " | " << ceiling << ": " << ceilingValue << unit
            << " | " << value / ceilingValue << " |\n";
}

// The snapshot's own figures, each beside its ceiling: its JSON against nlohmann's dump() and
// RapidJSON's writer of the same document, the memory it takes against the document's size, and
// how long a container call waits while snapshots are taken (the container's lock they hold).
void snapshotFigures(relay::us_container::MicroServicesContainer& container) {
  std::cout << "| what | measured | ceiling | ratio |\n|---|---|---|---|\n";
  constexpr int runs = 5;
  const double read = medianMilliseconds(runs, [&] { relay::us_container::takeSnapshot(container, {}); });
  const auto snapshot = relay::us_container::takeSnapshot(container, {});
  std::string document;
  const double written =
      medianMilliseconds(runs, [&] { document = relay::us_container::toJson(snapshot, -1); });
  const nlohmann::json tree = nlohmann::json::parse(document);
  const double dumped = medianMilliseconds(runs, [&] {
    benchmark::DoNotOptimize(tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
  rapidjson::Document parsed;
  parsed.Parse(document.c_str(), document.size());
  const double rapid = medianMilliseconds(runs, [&] {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    parsed.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  });
  const double megabytes = static_cast<double>(document.size()) / 1e6;
  std::cout << "| takeSnapshot (" << snapshot.services.size() << " services) | " << read << " ms | | |\n";
  row("its JSON (" + std::to_string(document.size() / 1024) + " kB)", written,
      "nlohmann dump() of the same document", dumped, " ms");
  row("its JSON, MB/s", megabytes / (written / 1000), "RapidJSON's Writer of the same document",
      megabytes / (rapid / 1000), " MB/s");

  const std::size_t before = allocatedNow.load();
  allocatedPeak = before;
  {
    const auto taken = relay::us_container::takeSnapshot(container, {});
    const std::string json = relay::us_container::toJson(taken, -1);
    benchmark::DoNotOptimize(json.data());
  }
  row("peak memory of one snapshot and its JSON, MB",
      static_cast<double>(allocatedPeak.load() - before) / 1e6, "the document", megabytes, " MB");
  allocatedPeak = allocatedNow.load();
  {
    const std::size_t base = allocatedNow.load();
    const std::string json = relay::us_container::toJson(snapshot, -1);
    benchmark::DoNotOptimize(json.data());
    row("peak memory of the JSON alone, MB", static_cast<double>(allocatedPeak.load() - base) / 1e6,
        "the document", megabytes, " MB");
  }

  // A trivial call waits for the lock only while a snapshot holds it; alone, the longest of as many
  // calls shows what the machine's scheduling adds.
  const auto longestCall = [&](int calls) {
    double longest = 0;
    for (int call = 0; call < calls; ++call) {
      const auto begun = Clock::now();
      benchmark::DoNotOptimize(container.listManuallyLoadedBundles());
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
    }
    return longest;
  };
  std::atomic<bool> done{false};
  std::thread snapshots([&] {
    for (int run = 0; run < 20; ++run) {
      relay::us_container::takeSnapshot(container, {});
    }
    done = true;
  });
  std::vector<double> waits;
  while (!done.load()) {
    const auto begun = Clock::now();
    benchmark::DoNotOptimize(container.listManuallyLoadedBundles());
    waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
  }
  snapshots.join();
  std::sort(waits.begin(), waits.end());
  row("a container call while snapshots run: longest wait (the lock held by one snapshot)", waits.back(),
      "target", 10, " ms");
  row("the same, p99 of " + std::to_string(waits.size()), waits[waits.size() * 99 / 100], "target", 5, " ms");
  row("the longest of as many calls with no snapshot running", longestCall(static_cast<int>(waits.size())),
      "target", 10, " ms");
  std::cout << std::flush;
}

bool quick = false;

void servedFigures() {
  relay::bench::Session session;
  relay::bench::BundleFiles files;
  const auto directory = files.directory("console");
  std::vector<std::string> locations;
  for (int index = 0; index < bundleCount; ++index) {
    const std::string name = "cb_" + std::to_string(index);
    locations.push_back(files.write(directory, name, relay::bench::benchManifest(name, name)));
  }
  relay::us_container::MicroServicesContainer container(session.context,
                                                        relay::us_container::BundlePath(directory.string()));
  container.startAllBundles();
  std::vector<std::vector<cppmicroservices::ServiceRegistration<relay::bench::BenchService>>> registrations;
  for (const auto& location : locations) {
    registrations.push_back(
        relay::bench::registerServices(relay::bench::bundleAt(session.context, location), servicesPerBundle));
  }
  container.loadAllServices();

  snapshotFigures(container);

  ConsoleOptions options;
  options.threads = 4;
  options.limits.connections = idleConnections + 64;
  Console console(container, options);
  console.start();
  std::cout << "| what | requests/s | p99 |\n|---|---|---|\n";
  const auto begun = Clock::now();
  takeSnapshotOnce(console.port());
  std::cout << "| one snapshot on one connection | | "
            << std::chrono::duration<double, std::milli>(Clock::now() - begun).count() << " ms |\n"
            << std::flush;
  if (quick) {
    console.stop();
    return;
  }
  // Each connection is answered once, so that the server holds it as an idle session.
  net::io_context io;
  const double before = residentKilobytes();
  std::vector<std::unique_ptr<net::ip::tcp::socket>> idle;
  const std::string request =
      "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(console.port()) + "\r\n\r\n";
  for (int index = 0; index < idleConnections; ++index) {
    idle.push_back(std::make_unique<net::ip::tcp::socket>(io));
    idle.back()->connect({net::ip::make_address("127.0.0.1"), console.port()});
    net::write(*idle.back(), net::buffer(request));
    std::string answer;
    net::read_until(*idle.back(), net::dynamic_buffer(answer), "}");
  }
  const double after = residentKilobytes();
  std::cout << "| memory per idle connection (server and client sides, resident) | "
            << (after - before) * 1024.0 / idleConnections << " bytes | |\n";
  idle.clear();

  for (const std::string path : {"/healthz", "/api/snapshot"}) {
    const auto figures = runWrk(console.port(), path);
    std::cout << std::flush;
    std::cout << "| GET " << path << " (" << bundleCount << " bundles, " << bundleCount * servicesPerBundle
              << " services, 64 connections) | " << trimmed(figures.requestsPerSecond) << " | "
              << trimmed(figures.p99) << " |\n";
  }

  console.stop();
}

void renameFigures() {
  relay::bench::Session session;
  relay::bench::BundleFiles files;
  const auto watched = files.directory("watched");
  const auto staging = files.directory("staging");
  relay::us_container::MicroServicesContainer container(session.context,
                                                        relay::us_container::BundlePath(watched.string()));
  relay::us_container::DirectoryWatcher watcher(container);
  ConsoleOptions options;
  options.watcher = &watcher;
  Console console(container, options);
  console.start();
  watcher.start();

  net::io_context io;
  net::ip::tcp::socket stream(io);
  stream.connect({net::ip::make_address("127.0.0.1"), console.port()});
  net::write(stream, net::buffer("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 std::to_string(console.port()) + "\r\n\r\n"));
  std::string pending;
  net::read_until(stream, net::dynamic_buffer(pending), "\r\n\r\n");
  std::vector<double> samples;
  for (int index = 0; index < renames; ++index) {
    const std::string name = "cw_" + std::to_string(index);
    const auto staged = files.write(staging, name, relay::bench::benchManifest(name, name));
    const std::string file = fs::path(staged).filename().string();
    const auto made = Clock::now();
    fs::rename(staged, watched / file);
    const std::string wanted = "\"file\":\"" + file + "\",\"kind\":\"started\"";
    for (;;) {
      const auto end = net::read_until(stream, net::dynamic_buffer(pending), "\n\n");
      const std::string event = pending.substr(0, end);
      pending.erase(0, end);
      if (event.find(wanted) != std::string::npos) {
        break;
      }
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - made).count());
  }
  std::sort(samples.begin(), samples.end());
  std::cout << "| file renamed in to its event at a client (median, p99 of " << renames << ") | "
            << samples[samples.size() / 2] << " ms | " << samples[samples.size() * 99 / 100] << " ms |\n";
  console.stop();
  watcher.stop();
}

} // namespace

int main(int argc, char** argv) {
  quick = argc > 1 && std::string(argv[1]) == "--quick";
  try {
    servedFigures();
    if (!quick) {
      renameFigures();
    }
  } catch (const std::exception& error) {
    std::cerr << "console bench: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
