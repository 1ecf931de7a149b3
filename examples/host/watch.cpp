#include "watch.h"

#include "console_serve.h"

#include <relay/us_container/DirectoryWatcher.h>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

namespace example_host {

void printEvent(const relay::us_container::WatchEvent& event, Format format) {
  std::cout << (format == Format::json ? relay::us_container::toJson(event)
                                       : relay::us_container::toText(event))
            << std::endl;
}

BlockedStopSignals::BlockedStopSignals() : m_signals() {
  sigemptyset(&m_signals);
  sigaddset(&m_signals, SIGINT);
  sigaddset(&m_signals, SIGTERM);
  sigaddset(&m_signals, SIGHUP);
  if (const int error = pthread_sigmask(SIG_BLOCK, &m_signals, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
}

void waitForStopSignal(const BlockedStopSignals& signals, const std::function<void()>& onHangUp,
                       const std::function<void()>& onIdle) {
  while (true) {
    int received = 0;
    if (onIdle) {
      const timespec period{1, 0};
      received = sigtimedwait(&signals.signals(), nullptr, &period);
      if (received < 0 && errno == EAGAIN) {
        onIdle();
        continue;
      }
      if (received < 0 && errno == EINTR) {
        continue;
      }
      if (received < 0) {
        throw std::system_error(errno, std::generic_category(), "sigtimedwait");
      }
    } else if (const int error = sigwait(&signals.signals(), &received); error != 0) {
      throw std::system_error(error, std::generic_category(), "sigwait");
    }
    if (received != SIGHUP) {
      return;
    }
    if (onHangUp) {
      onHangUp();
    }
  }
}

bool watch(const std::string& program, relay::us_container::MicroServicesContainer& container,
           const Options& options, relay::us_container::FollowRegistrations* follow,
           const BlockedStopSignals& signals, const std::function<void()>& onHangUp,
           const std::function<void()>& onIdle) {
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
    console.emplace(program, container, options, &watcher, false, follow);
  }
  watcher.start();
  if (console) {
    console->start();
  }
  waitForStopSignal(signals, onHangUp, onIdle);
  console.reset();
  watcher.stop();
  return !*gaveUp;
}

} // namespace example_host
