#include "watch.h"

#include "console_serve.h"

#include <relay/us_container/DirectoryWatcher.h>

#include <nlohmann/json.hpp>

#include <pthread.h>

#include <iostream>
#include <optional>
#include <system_error>

namespace example_host {

namespace {

void printEvent(const relay::us_container::WatchEvent& event, Format format) {
  const char* kind = relay::us_container::toString(event.kind);
  if (format == Format::json) {
    nlohmann::ordered_json line{{"event", kind}, {"file", event.file}};
    if (!event.name.empty()) {
      line["name"] = event.name;
    }
    if (!event.reason.empty()) {
      line["reason"] = event.reason;
    }
    std::cout << line.dump() << std::endl;
    return;
  }
  std::cout << kind << " " << event.file;
  if (!event.name.empty()) {
    std::cout << " (" << event.name << ")";
  }
  if (!event.reason.empty()) {
    std::cout << ": " << event.reason;
  }
  std::cout << std::endl;
}

} // namespace

BlockedStopSignals::BlockedStopSignals() : m_signals() {
  sigemptyset(&m_signals);
  sigaddset(&m_signals, SIGINT);
  sigaddset(&m_signals, SIGTERM);
  if (const int error = pthread_sigmask(SIG_BLOCK, &m_signals, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
}

void waitForStopSignal(const BlockedStopSignals& signals) {
  int received = 0;
  if (const int error = sigwait(&signals.signals(), &received); error != 0) {
    throw std::system_error(error, std::generic_category(), "sigwait");
  }
}

void watch(relay::us_container::MicroServicesContainer& container, const Options& options,
           const BlockedStopSignals& signals) {
  relay::us_container::WatchOptions watchOptions;
  // The all start judges nothing; otherwise bundles and services are judged as the filtered
  // start and load judge them.
  if (options.start.kind != Selection::Kind::all) {
    watchOptions.filterTable = options.filterTable;
  }
  const Format format = options.format;
  watchOptions.onEvent = [format](const relay::us_container::WatchEvent& event) {
    printEvent(event, format);
  };

  relay::us_container::DirectoryWatcher watcher(container, watchOptions);
  // Made before the initial pass, so that its events reach the console's stream too.
  std::optional<ServedConsole> console;
  if (options.console) {
    console.emplace(container, options, &watcher);
  }
  watcher.start();
  waitForStopSignal(signals);
  console.reset();
  watcher.stop();
}

} // namespace example_host
