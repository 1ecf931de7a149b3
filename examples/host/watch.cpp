#include "watch.h"

#include "console_serve.h"

#include <relay/us_container/DirectoryWatcher.h>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

namespace example_host {

namespace {

void printEvent(const relay::us_container::WatchEvent& event, Format format) {
  std::cout << (format == Format::json ? relay::us_container::toJson(event)
                                       : relay::us_container::toText(event))
            << std::endl;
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

bool watch(relay::us_container::MicroServicesContainer& container, const Options& options,
           const BlockedStopSignals& signals) {
  relay::us_container::WatchOptions watchOptions;
  // The all start judges nothing; otherwise bundles and services are judged as the filtered
  // start and load judge them.
  if (options.start.kind != Selection::Kind::all) {
    watchOptions.filterTable = options.filterTable;
  }
  watchOptions.trustPolicy = options.trust;
  const Format format = options.format;
  watchOptions.onEvent = [format](const relay::us_container::WatchEvent& event) {
    printEvent(event, format);
  };

  // The watcher's thread (or the console's) leaves the stop signals to the wait, so one sent to the
  // process ends it.
  auto gaveUp = std::make_shared<std::atomic<bool>>(false);
  watchOptions.onEnd = [gaveUp](const std::string&) {
    *gaveUp = true;
    ::kill(::getpid(), SIGTERM);
  };

  // With the console, one loop serves both: the console's threads follow the directory too.
  watchOptions.externalLoop = options.console.has_value();
  relay::us_container::DirectoryWatcher watcher(container, watchOptions);
  // Made before the initial pass, so that its events reach the console's stream too; started
  // after it, since it drives the watcher from then on.
  std::optional<ServedConsole> console;
  if (options.console) {
    console.emplace(container, options, &watcher, false);
  }
  watcher.start();
  if (console) {
    console->start();
  }
  waitForStopSignal(signals);
  console.reset();
  watcher.stop();
  return !*gaveUp;
}

} // namespace example_host
