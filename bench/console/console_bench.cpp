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
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <benchmark/benchmark.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleVersion.h>

#include <nlohmann/json.hpp>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The bytes allocated through new on a thread that counts, now and at their peak, for the memory
// a snapshot and its JSON take beside the document. Only the thread measuring counts, so that the
// served figures do not pay for a shared counter.
std::atomic<std::ptrdiff_t> allocatedNow{0};
std::atomic<std::ptrdiff_t> allocatedPeak{0};
thread_local bool counting = false;

void* counted(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  if (!counting) {
    return block;
  }
  const std::ptrdiff_t now = allocatedNow += static_cast<std::ptrdiff_t>(malloc_usable_size(block));
  std::ptrdiff_t peak = allocatedPeak.load();
  while (now > peak && !allocatedPeak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void released(void* block) noexcept {
  if (block != nullptr) {
    if (counting) {
      allocatedNow -= static_cast<std::ptrdiff_t>(malloc_usable_size(block));
    }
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
namespace beast = boost::beast;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using relay::us_container::Console;
using relay::us_container::ConsoleOptions;

// Multiplied together, the first two give the 10,000 services that the wrk rows name.
// `idleConnections` both sizes the server's connection limit and divides the memory growth, so
// changing it keeps those two in step.
constexpr int bundleCount = 1000;
constexpr int servicesPerBundle = 10;
constexpr int idleConnections = 1000;
constexpr int renames = 30;

struct WrkFigures {
  double requestsPerSecond = 0;
  std::string p99;
};

bool quick = false;
bool snapshotOnly = false; // the snapshot's own rows only, without the console (for a profiler)

// wrk's own summary lines: "Requests/sec:" and the 99% row of --latency.
WrkFigures runWrk(unsigned short port, const std::string& path, const std::string& token) {
  const std::string command = std::string("wrk -t4 -c64 ") + (quick ? "-d3s" : "-d5s") +
                              " --latency --timeout 30s -H 'Authorization: Bearer " + token +
                              "' http://127.0.0.1:" + std::to_string(port) + path + " 2>&1";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    throw std::runtime_error("cannot run wrk");
  }
  WrkFigures figures;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
    const std::string text(line.data());
    if (text.rfind("Requests/sec:", 0) == 0) {
      figures.requestsPerSecond = std::stod(text.substr(13));
    } else if (text.find(" 99%") == 0 || text.find("     99%") == 0) {
      const auto value = text.find_first_not_of(' ', text.find('%') + 1);
      figures.p99 = text.substr(value, text.find_last_not_of(" \n") + 1 - value);
    } else if (text.find("Non-2xx") != std::string::npos) {
      throw std::runtime_error("wrk on " + path + ": " + text);
    }
  }
  return figures;
}

// The ceiling of the served rows: a minimal Beast keep-alive server on four threads, as many as
// the console's, answering each path with fixed bytes (the console's own answer for it).
class PlainServer {
public:
  explicit PlainServer(std::map<std::string, std::string> bodies)
      : m_bodies(std::move(bodies)), m_acceptor(m_io, {net::ip::make_address("127.0.0.1"), 0}) {
    accept();
    for (int thread = 0; thread < 4; ++thread) {
      m_threads.emplace_back([this] { m_io.run(); });
    }
  }
  ~PlainServer() {
    m_io.stop();
    for (auto& thread : m_threads) {
      thread.join();
    }
  }
  PlainServer(const PlainServer&) = delete;
  PlainServer& operator=(const PlainServer&) = delete;

  unsigned short port() const { return m_acceptor.local_endpoint().port(); }

private:
  struct Session : std::enable_shared_from_this<Session> {
    Session(net::ip::tcp::socket socket, const std::map<std::string, std::string>& served)
        : stream(std::move(socket)), bodies(served) {}
    void read() {
      request = {};
      http::async_read(stream, buffer, request,
                       [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (!error) {
                           self->answer();
                         }
                       });
    }
    void answer() {
      const auto found = bodies.find(std::string(request.target()));
      response = {found == bodies.end() ? http::status::not_found : http::status::ok, request.version()};
      response.set(http::field::content_type, "application/json");
      response.keep_alive(request.keep_alive());
      response.body() = found == bodies.end() ? std::string() : found->second;
      response.prepare_payload();
      http::async_write(stream, response, [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (!error && self->response.keep_alive()) {
          self->read();
        }
      });
    }
    beast::tcp_stream stream;
    const std::map<std::string, std::string>& bodies;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
  };

  void accept() {
    m_acceptor.async_accept(net::make_strand(m_io),
                            [this](beast::error_code error, net::ip::tcp::socket socket) {
                              if (!error) {
                                std::make_shared<Session>(std::move(socket), m_bodies)->read();
                              }
                              accept();
                            });
  }

  const std::map<std::string, std::string> m_bodies;
  net::io_context m_io;
  net::ip::tcp::acceptor m_acceptor;
  std::vector<std::thread> m_threads;
};

// Resident set of this process in kB. `stod` skips the blanks after the six-character key and
// stops before the unit; without a VmRSS line the result is 0.
double residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stod(line.substr(6));
    }
  }
  return 0;
}

// One GET on a connection of its own; the answer's body, which must come with 200.
std::string getBody(unsigned short port, const std::string& path, const std::string& token) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(net::ip::tcp::endpoint{net::ip::make_address("127.0.0.1"), port});
  http::request<http::string_body> request{http::verb::get, path, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::authorization, "Bearer " + token);
  request.keep_alive(false);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1U << 30U);
  http::read(stream, buffer, parser);
  if (parser.get().result() != http::status::ok) {
    throw std::runtime_error("GET " + path + " answered " + std::to_string(parser.get().result_int()));
  }
  return parser.release().body();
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
void snapshotFigures(relay::us_container::MicroServicesContainer& container,
                     const cppmicroservices::BundleContext& context) {
  std::cout << "| what | measured | ceiling | ratio |\n|---|---|---|---|\n";
  constexpr int runs = 5;
  const double read = medianMilliseconds(runs, [&] { relay::us_container::takeSnapshot(container, {}); });
  const double bare = medianMilliseconds(runs, [&] { relay::bench::bareSnapshotReads(context); });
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
  row("takeSnapshot (" + std::to_string(snapshot.services.size()) + " services)", read,
      "the bare framework reads of the same data", bare, " ms");
  row("its JSON (" + std::to_string(document.size() / 1024) + " kB)", written,
      "nlohmann dump() of the same document", dumped, " ms");
  row("its JSON, MB/s", megabytes / (written / 1000), "RapidJSON's Writer of the same document",
      megabytes / (rapid / 1000), " MB/s");

  // A block made before counting and freed during it lowers the count: the peaks are no higher
  // than measured.
  counting = true;
  const std::ptrdiff_t before = allocatedNow.load();
  allocatedPeak = before;
  std::ptrdiff_t held = 0;
  std::ptrdiff_t takingPeak = 0;
  {
    const auto taken = relay::us_container::takeSnapshot(container, {});
    held = allocatedNow.load() - before;
    takingPeak = allocatedPeak.load() - before;
    const std::string json = relay::us_container::toJson(taken, -1);
    benchmark::DoNotOptimize(json.data());
  }
  row("peak memory of one snapshot and its JSON, MB",
      static_cast<double>(allocatedPeak.load() - before) / 1e6, "the document", megabytes, " MB");
  row("the snapshot as held after the call (its peak while taken), MB", static_cast<double>(held) / 1e6,
      "the document", megabytes, " MB");
  std::cout << "|  (peak while taken) | " << static_cast<double>(takingPeak) / 1e6 << " MB | | |\n";
  allocatedPeak = allocatedNow.load();
  {
    const std::ptrdiff_t base = allocatedNow.load();
    const std::string json = relay::us_container::toJson(snapshot, -1);
    benchmark::DoNotOptimize(json.data());
    row("peak memory of the JSON alone, MB", static_cast<double>(allocatedPeak.load() - base) / 1e6,
        "the document", megabytes, " MB");
  }
  counting = false;
  if (snapshotOnly) {
    return;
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

  snapshotFigures(container, session.context);
  if (snapshotOnly) {
    return;
  }

  ConsoleOptions options;
  options.threads = 4;
  options.limits.connections = idleConnections + 64;
  Console console(container, options);
  console.start();
  const std::string token = console.token();
  const auto taken = relay::us_container::takeSnapshot(container, {});
  const std::string servicePath =
      "/api/services/" + std::to_string(taken.services[taken.services.size() / 2].id);
  const std::string bundlePath = "/api/bundles/" + std::to_string(taken.bundles[taken.bundles.size() / 2].id);
  std::map<std::string, std::string> bodies;
  for (const std::string& path :
       {std::string("/healthz"), servicePath, bundlePath, std::string("/api/snapshot")}) {
    bodies.emplace(path, getBody(console.port(), path, token));
  }
  const PlainServer plain(bodies);

  std::cout
      << "\n| GET, 64 connections, 4 serving threads | console: requests/s, p99 | a minimal Beast keep-alive "
         "server, the same bytes: requests/s, p99 | ratio | target |\n|---|---|---|---|---|\n";
  for (const auto& [path, target] :
       std::vector<std::pair<std::string, std::string>>{{"/healthz", ""},
                                                        {servicePath, ">= 10000 requests/s, p99 < 10 ms"},
                                                        {bundlePath, ">= 10000 requests/s, p99 < 10 ms"},
                                                        {"/api/snapshot", ""}}) {
    const auto served = runWrk(console.port(), path, token);
    const auto ceiling = runWrk(plain.port(), path, token);
    std::cout << "| " << path << " (" << bodies.at(path).size() << " bytes) | " << served.requestsPerSecond
              << ", " << served.p99 << " | " << ceiling.requestsPerSecond << ", " << ceiling.p99 << " | "
              << served.requestsPerSecond / ceiling.requestsPerSecond << " | " << target << " |\n"
              << std::flush;
  }

  // One snapshot on one connection: from the console's cached snapshot, and after a change, when
  // the console takes a new one before it answers.
  constexpr int snapshotRuns = 5;
  const double cached =
      medianMilliseconds(snapshotRuns, [&] { getBody(console.port(), "/api/snapshot", token); });
  const double plainBytes =
      medianMilliseconds(snapshotRuns, [&] { getBody(plain.port(), "/api/snapshot", token); });
  const std::string changed = taken.rememberedServices.front();
  const auto afterChange = [&](const std::string& path) {
    std::vector<double> samples;
    for (int run = 0; run < snapshotRuns; ++run) {
      container.unloadService(changed);
      samples.push_back(medianMilliseconds(1, [&] { getBody(console.port(), path, token); }));
      container.loadService(changed);
      // The console catches up with the change back before the next one is made.
      getBody(console.port(), "/api/snapshot", token);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
  };
  const double cachedService =
      medianMilliseconds(snapshotRuns, [&] { getBody(console.port(), servicePath, token); });
  std::cout << "\n| what | measured | ceiling | ratio |\n|---|---|---|---|\n";
  row("one snapshot on one connection, cached", cached, "the same bytes from the plain server", plainBytes,
      " ms");
  row("one snapshot on one connection after a change", afterChange("/api/snapshot"), "target", 50, " ms");
  row("one service's view after a change", afterChange(servicePath), "the same view cached", cachedService,
      " ms");

  // A trivial call while 64 clients read one service, beside as many calls on a quiet console.
  const auto callWaits = [&](const std::function<bool()>& going) {
    std::vector<double> waits;
    while (going()) {
      const auto begun = Clock::now();
      benchmark::DoNotOptimize(container.listManuallyLoadedBundles());
      waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::sort(waits.begin(), waits.end());
    return waits;
  };
  std::atomic<bool> reading{true};
  std::thread readers([&] {
    runWrk(console.port(), servicePath, token);
    reading = false;
  });
  const auto busy = callWaits([&] { return reading.load(); });
  readers.join();
  std::size_t calls = 0;
  const auto quiet = callWaits([&] { return calls++ < busy.size(); });
  const auto at = [](const std::vector<double>& waits, int percent) {
    return waits[waits.size() * static_cast<std::size_t>(percent) / 100];
  };
  row("a container call while 64 clients read one service: p50 of " + std::to_string(busy.size()),
      at(busy, 50), "the same on a quiet console", at(quiet, 50), " ms");
  row("the same, p99 (target: below 5 ms)", at(busy, 99), "the same on a quiet console", at(quiet, 99),
      " ms");
  row("the same, longest", busy.back(), "the same on a quiet console", quiet.back(), " ms");
  std::cout << std::flush;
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

  console.stop();
}

// Measures the way from a rename to the client in one sequence: console and watcher start on an
// empty directory, the client subscribes, and then files are moved in one at a time, each waiting
// for its event.
void renameFigures() {
  relay::bench::Session session;
  relay::bench::BundleFiles files;
  const auto watched = files.directory("watched");
  const auto staging = files.directory("staging");
  relay::us_container::MicroServicesContainer container(session.context,
                                                        relay::us_container::BundlePath(watched.string()));
  // Declared before the console, which is given its address, so that it is destroyed after the
  // console.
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
  // Lives across all reads, because `read_until` may fetch bytes beyond the delimiter and the next
  // call has to find them here. The response headers also stay in it and become the front of the
  // first event, which the substring search tolerates.
  std::string pending;
  net::read_until(stream, net::dynamic_buffer(pending), "\r\n\r\n");
  std::vector<double> samples;
  for (int index = 0; index < renames; ++index) {
    const std::string name = "cw_" + std::to_string(index);
    const auto staged = files.write(staging, name, relay::bench::benchManifest(name, name));
    const std::string file = fs::path(staged).filename().string();
    const auto made = Clock::now();
    // The file is complete before it is moved, so the watcher never meets a half-written bundle,
    // and the time spent writing it stays out of the sample.
    fs::rename(staged, watched / file);
    // The quotes around the name make the match exact: the event for cw_10 cannot pass for that of
    // cw_1. The two keys must be adjacent and in this order in the event's JSON.
    const std::string wanted = "\"file\":\"" + file + "\",\"kind\":\"started\"";
    for (;;) {
      const auto end = net::read_until(stream, net::dynamic_buffer(pending), "\n\n");
      const std::string event = pending.substr(0, end);
      // Removes just the event that was examined, blank line included; later events already
      // received stay for the next turn. Events of another kind or file are skipped this way.
      pending.erase(0, end);
      if (event.find(wanted) != std::string::npos) {
        break;
      }
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - made).count());
  }
  std::sort(samples.begin(), samples.end());
  // With 30 sorted samples the median is index 15 and the p99 index 30 * 99 / 100 = 29, which is
  // the slowest sample.
  std::cout << "| file renamed in to its event at a client (median, p99 of " << renames << ") | "
            << samples[samples.size() / 2] << " ms | " << samples[samples.size() * 99 / 100] << " ms |\n";
  console.stop();
  watcher.stop();
}

} // namespace

int main(int argc, char** argv) {
  quick = argc > 1 && std::string(argv[1]) == "--quick";
  snapshotOnly = argc > 1 && std::string(argv[1]) == "--snapshot";
  try {
    servedFigures();
    if (!quick && !snapshotOnly) {
      renameFigures();
    }
  } catch (const std::exception& error) {
    std::cerr << "console bench: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
