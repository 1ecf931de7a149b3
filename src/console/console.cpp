#include <relay/us_container/Console.h>

#include "console/console_state.h"
#include "console/event_hub.h"
#include "console/graph_svg.h"
#include "console/http_server.h"
#include "console/log_ring.h"
#include "console/metrics.h"
#include "console/token.h"
#include "console/watcher_drive.h"

#include <boost/asio/ip/address.hpp>

#include <bedrock/log.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace relay::us_container {

using console::ConsoleState;
using console::HttpServer;

class Console::Impl {
public:
  Impl(MicroServicesContainer& container, ConsoleOptions options)
      : m_container(container), m_options(std::move(options)),
        m_hub(m_options.eventBuffer, m_options.eventBufferBytes), m_feed(m_options.logRecords, m_hub) {
    if (m_options.watcher != nullptr) {
      m_observation = m_options.watcher->observe([this](const WatchEvent& event) {
        m_metrics.countWatchEvent(event);
        m_hub.publish("watch", toJson(event));
      });
    }
    if (m_options.follow != nullptr) {
      m_followObservation = m_options.follow->observe([this](const WatchEvent& event) {
        m_metrics.countWatchEvent(event);
        m_hub.publish("watch", toJson(event));
      });
    }
  }

  ~Impl() {
    stop();
    m_observation.reset();
    m_followObservation.reset();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void start() {
    const std::lock_guard<std::mutex> lock(m_control);
    if (m_server) {
      throw std::logic_error("the console is already serving");
    }
    if (m_options.token && m_options.token->empty()) {
      throw std::invalid_argument("the console's token must not be empty");
    }
    console::ServerSettings settings;
    settings.token = m_options.token ? *m_options.token : console::makeToken();
    const auto address = boost::asio::ip::make_address(m_options.address);
    settings.loopback = address.is_loopback();
    settings.anyAddress = address.is_unspecified();
    settings.address = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    auto worker = std::make_unique<console::ActionWorker>();
    auto snapshots = std::make_unique<console::SnapshotCache>(m_container, m_options.filterTable,
                                                              [this] { return m_hub.lastId(); });
    auto state = std::make_unique<ConsoleState>(m_container, m_options, m_hub, m_feed.ring(), m_metrics,
                                                m_graph, *worker, *snapshots, std::move(settings));
    auto server = std::make_unique<HttpServer>(*state);
    state->settings.port = server->port();
    std::unique_ptr<console::WatcherDrive> drive;
    if (m_options.watcher != nullptr && m_options.watcher->watching() && m_options.watcher->drivenByLoop()) {
      drive = std::make_unique<console::WatcherDrive>(server->io(), *m_options.watcher);
      drive->start();
    }
    server->start(m_options.threads);
    if (!state->settings.loopback) {
      // The token travels in every request, and plain HTTP shows it to anyone on the path.
      const std::string warning = "Console: listening on " + state->settings.address + ":" +
                                  std::to_string(state->settings.port) +
                                  ", beyond loopback: requests and their token travel over plain HTTP";
      std::cerr << "warning: " << warning << std::endl;
      bedrock::log::basic_diagnostic_logger<char> logger{std::string("relay::us_container")};
      if (logger.enabled(bedrock::log::severity::warning)) {
        logger.write(bedrock::log::severity::warning, [&](std::ostream& out) { out << warning; });
      }
    }
    m_worker = std::move(worker);
    m_snapshots = std::move(snapshots);
    m_drive = std::move(drive);
    m_state = std::move(state);
    m_server = std::move(server);
    m_running = true;
  }

  void stop() {
    const std::lock_guard<std::mutex> lock(m_control);
    if (!m_server) {
      return;
    }
    // The serving threads end first; the worker and the snapshot's thread post their answers to the
    // server's loop, which must outlive them.
    m_server->stop();
    m_drive.reset();
    m_worker->stop();
    m_snapshots->stop();
    m_server.reset();
    m_worker.reset();
    m_snapshots.reset();
    m_running = false;
  }

  bool running() const noexcept { return m_running.load(); }

  unsigned short port() const noexcept {
    const std::lock_guard<std::mutex> lock(m_control);
    return m_state ? m_state->settings.port : 0;
  }

  std::string token() const {
    const std::lock_guard<std::mutex> lock(m_control);
    return m_state ? m_state->settings.token : std::string();
  }

  std::string url() const {
    const std::lock_guard<std::mutex> lock(m_control);
    if (!m_state) {
      return {};
    }
    const auto& settings = m_state->settings;
    const std::string host = settings.anyAddress ? std::string("127.0.0.1") : settings.address;
    return "http://" + host + ":" + std::to_string(settings.port) + "/#token=" + settings.token;
  }

private:
  MicroServicesContainer& m_container;
  const ConsoleOptions m_options;
  console::EventHub m_hub;
  console::Metrics m_metrics;
  console::GraphSvg m_graph;
  console::LogFeed m_feed;
  std::shared_ptr<void> m_observation;
  std::shared_ptr<void> m_followObservation;
  mutable std::mutex m_control;
  // The state of the last start stays for port(), token() and url() after a stop.
  std::unique_ptr<ConsoleState> m_state;
  std::unique_ptr<console::ActionWorker> m_worker;
  std::unique_ptr<console::SnapshotCache> m_snapshots;
  std::unique_ptr<HttpServer> m_server;
  // Declared after the server, whose io_context it waits on, and reset before it.
  std::unique_ptr<console::WatcherDrive> m_drive;
  std::atomic<bool> m_running{false};
};

Console::Console(MicroServicesContainer& container, ConsoleOptions options)
    : m_impl(std::make_unique<Impl>(container, std::move(options))) {}

Console::~Console() = default;

void Console::start() {
  m_impl->start();
}

void Console::stop() {
  m_impl->stop();
}

bool Console::running() const noexcept {
  return m_impl->running();
}

unsigned short Console::port() const noexcept {
  return m_impl->port();
}

std::string Console::token() const {
  return m_impl->token();
}

std::string Console::url() const {
  return m_impl->url();
}

} // namespace relay::us_container
