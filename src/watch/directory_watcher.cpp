#include <relay/us_container/DirectoryWatcher.h>

#include "core/container_access.h"
#include "core/log.h"
#include "watch/deployer.h"
#include "watch/file_events.h"
#include "watch/file_state.h"
#include "watch/mapping_budget.h"
#include "watch/pending_changes.h"
#include "watch/wake_signal.h"
#include "watch/watch_observers.h"

#include <bedrock/log.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace relay::us_container {

namespace fs = std::filesystem;
namespace severity = bedrock::log::severity;
using Clock = detail::PendingChanges::Clock;

namespace {

std::vector<std::string> unionOf(const std::map<std::string, detail::Fingerprint>& present,
                                 const std::vector<std::string>& known) {
  std::set<std::string> names(known.begin(), known.end());
  for (const auto& entry : present) {
    names.insert(entry.first);
  }
  return {names.begin(), names.end()};
}

// Milliseconds until `deadline`, rounded up so that the wait never ends before it; -1 for none.
int timeoutUntil(const std::optional<Clock::time_point>& deadline, Clock::time_point now) {
  if (!deadline) {
    return -1;
  }
  if (*deadline <= now) {
    return 0;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, 60000));
}

} // namespace

class DirectoryWatcher::Impl {
public:
  Impl(MicroServicesContainer& container, WatchOptions options)
      : m_container(container), m_observers(std::make_shared<detail::WatchObservers>()),
        m_options(countingInstalls(withObservers(std::move(options), m_observers))),
        m_mappings(m_options.mappingLimit),
        m_directory(fs::absolute(fs::u8path(detail::ContainerAccess::bundlesPath(container).string()))) {}

  ~Impl() { stop(); }

  void start() {
    const std::lock_guard<std::mutex> lock(m_control);
    if (m_worker.joinable() && m_running.load()) {
      throw std::logic_error("the watcher already follows " + m_directory.u8string());
    }
    // A thread that ended on its own, the directory lost or on an error, is done with.
    if (m_worker.joinable()) {
      m_worker.join();
      showFiles(nullptr);
      detail::ContainerAccess::state(m_container).detachWatcher();
    }
    // A directory that is not there is not made.
    const auto identity = detail::directoryIdentityOf(m_directory);
    if (!identity) {
      throw fs::filesystem_error("no bundle directory to follow", m_directory,
                                 std::make_error_code(std::errc::no_such_file_or_directory));
    }
    m_identity = *identity;
    std::unique_ptr<detail::FileEvents> events;
    if (!m_options.polling) {
      try {
        events = std::make_unique<detail::FileEvents>(m_directory);
      } catch (const std::system_error& error) {
        detail::log(severity::warning, "Watcher polls, file events are unavailable: ", error.what());
      }
    }
    auto present = detail::scanBundleFiles(m_directory);
    // Each start begins afresh, with private copies in the directory as it is now, unless bundles
    // of an earlier start still run: their record is needed to replace or remove them.
    if (m_deployer && m_deployer->knownNames().empty()) {
      m_deployer.reset();
    }
    if (!m_deployer) {
      m_deployer = std::make_unique<detail::Deployer>(m_container, m_directory, m_options);
    }
    if (events) {
      detail::log(severity::info, "Watcher following bundle directory ", m_directory.u8string(),
                  " through file events");
    } else {
      detail::log(severity::info, "Watcher following bundle directory ", m_directory.u8string(),
                  " by polling every ", m_options.pollInterval.count(), " ms");
    }
    m_stopping = false;
    m_wake.clear();
    auto notReady = m_deployer->reconcile(unionOf(present, m_deployer->knownNames()), m_stopping);
    m_running = true;
    m_worker = std::thread(&Impl::run, this, std::move(events), std::move(notReady), std::move(present));
    // The container refuses to go while its watcher runs: the thread would call a container gone.
    detail::ContainerAccess::state(m_container).attachWatcher();
    showFiles(m_deployer.get());
  }

  void stop() {
    const std::lock_guard<std::mutex> lock(m_control);
    if (!m_worker.joinable()) {
      return;
    }
    m_stopping = true;
    m_wake.notify();
    m_worker.join();
    showFiles(nullptr);
    detail::ContainerAccess::state(m_container).detachWatcher();
    detail::log(severity::info, "Watcher stopped following bundle directory ", m_directory.u8string());
  }

  bool watching() const noexcept { return m_running.load(); }

  const std::shared_ptr<detail::WatchObservers>& observers() const noexcept { return m_observers; }

private:
  // The container reaches a watched file's bundle through the deployer while the watcher follows;
  // set in the container's serial path, so that no action is using it when it goes.
  void showFiles(detail::WatchedFiles* files) {
    const detail::ContainerLock lock(detail::ContainerAccess::mutex(m_container));
    detail::ContainerAccess::state(m_container).setWatchedFiles(files);
  }

  // The host's handler, after the installs are counted against the mapping limit.
  WatchOptions countingInstalls(WatchOptions options) {
    options.onEvent = [this, onEvent = std::move(options.onEvent)](const WatchEvent& event) {
      if (event.kind == WatchEvent::Kind::installed || event.kind == WatchEvent::Kind::updated) {
        m_mappings.noteInstall();
      }
      if (onEvent) {
        onEvent(event);
      }
    };
    return options;
  }

  static WatchOptions withObservers(WatchOptions options,
                                    const std::shared_ptr<detail::WatchObservers>& observers) {
    options.onEvent = detail::WatchObservers::chain(std::move(options.onEvent), observers);
    return options;
  }

  // The watcher's thread: lets nothing out, and ends at the first look at `m_stopping` after it is set.
  void run(std::unique_ptr<detail::FileEvents> events, std::vector<std::string> notReady,
           std::map<std::string, detail::Fingerprint> lastScan) noexcept {
    std::optional<std::string> ended;
    try {
      ended = follow(events.get(), notReady, lastScan);
    } catch (const std::exception& error) {
      ended = logEnd(error.what());
    } catch (...) {
      ended = logEnd("unknown error");
    }
    m_running = false;
    if (ended && m_options.onEnd) {
      try {
        m_options.onEnd(*ended);
      } catch (...) {
        logEnd("the end handler failed");
      }
    }
  }

  std::optional<std::string> logEnd(const char* what) noexcept {
    try {
      detail::log(severity::error, "Watcher stopped on an error: ", what);
      return std::string(what);
    } catch (...) {
      // Nothing is left to tell it to.
      return std::nullopt;
    }
  }

  // The directory is gone (removed, moved away, or another one made at its path): its files are,
  // so their bundles are removed as a removed file's are, and the watcher ends.
  std::string lose() {
    std::string reason = "lost bundle directory " + m_directory.u8string();
    detail::log(severity::error, "Watcher ", reason);
    m_deployer->reconcile(m_deployer->knownNames(), m_stopping);
    return reason;
  }

  bool lostDirectory() const { return detail::directoryIdentityOf(m_directory) != m_identity; }

  // Returns why the watcher ends on its own; none when it was stopped.
  std::optional<std::string> follow(detail::FileEvents* events, const std::vector<std::string>& notReady,
                                    std::map<std::string, detail::Fingerprint>& lastScan) {
    // Polling sees a file unchanged over one whole interval before acting on it.
    const Clock::duration interval = std::max(m_options.pollInterval, std::chrono::milliseconds(1));
    const Clock::duration settle = events ? Clock::duration(m_options.settleTime)
                                          : std::max<Clock::duration>(m_options.settleTime, interval);
    detail::PendingChanges pending(settle);
    for (const auto& name : notReady) {
      pending.note(name, false, Clock::now());
    }
    Clock::time_point nextScan = Clock::now() + interval;

    while (!m_stopping.load()) {
      std::optional<Clock::time_point> deadline = pending.nextDue();
      if (!events) {
        deadline = deadline ? std::min(*deadline, nextScan) : nextScan;
      }
      std::array<pollfd, 2> waits{pollfd{m_wake.descriptor(), POLLIN, 0},
                                  pollfd{events ? events->descriptor() : -1, POLLIN, 0}};
      if (::poll(waits.data(), events ? 2 : 1, timeoutUntil(deadline, Clock::now())) < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "poll");
      }
      if (m_stopping.load()) {
        break;
      }
      const Clock::time_point now = Clock::now();
      if (events) {
        // Also catches a directory whose path went with a move further up, which no watch reports.
        if (lostDirectory()) {
          return lose();
        }
        for (const auto& change : events->read()) {
          if (change.kind == detail::FileChange::Kind::lost) {
            return lose();
          }
          if (change.kind == detail::FileChange::Kind::rescan) {
            for (const auto& name : unionOf(detail::scanBundleFiles(m_directory), m_deployer->knownNames())) {
              pending.note(name, false, now);
            }
          } else if (detail::isBundleFileName(change.name)) {
            pending.note(change.name, change.kind == detail::FileChange::Kind::writing, now);
          }
        }
      } else if (now >= nextScan) {
        if (lostDirectory()) {
          return lose();
        }
        auto scan = detail::scanBundleFiles(m_directory);
        for (const auto& [name, fingerprint] : scan) {
          const auto before = lastScan.find(name);
          if (before == lastScan.end() || before->second != fingerprint) {
            pending.note(name, false, now);
          }
        }
        for (const auto& [name, fingerprint] : lastScan) {
          if (scan.count(name) == 0) {
            pending.note(name, false, now);
          }
        }
        lastScan = std::move(scan);
        nextScan = now + interval;
      }
      for (const auto& name : m_deployer->reconcile(pending.takeDue(now), m_stopping)) {
        pending.note(name, false, Clock::now());
      }
    }
    return std::nullopt;
  }

  MicroServicesContainer& m_container;
  const std::shared_ptr<detail::WatchObservers> m_observers;
  const WatchOptions m_options;
  detail::MappingBudget m_mappings;
  const fs::path m_directory;
  std::mutex m_control;
  std::thread m_worker;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_running{false};
  std::unique_ptr<detail::Deployer> m_deployer;
  detail::DirectoryIdentity m_identity;
  detail::WakeSignal m_wake;
};

DirectoryWatcher::DirectoryWatcher(MicroServicesContainer& container, WatchOptions options)
    : m_impl(std::make_unique<Impl>(container, std::move(options))) {}

DirectoryWatcher::~DirectoryWatcher() = default;

void DirectoryWatcher::start() {
  m_impl->start();
}

void DirectoryWatcher::stop() {
  m_impl->stop();
}

bool DirectoryWatcher::watching() const noexcept {
  return m_impl->watching();
}

std::shared_ptr<void> DirectoryWatcher::observe(std::function<void(const WatchEvent&)> observer) {
  const std::size_t id = m_impl->observers()->add(std::move(observer));
  std::weak_ptr<detail::WatchObservers> observers = m_impl->observers();
  return std::shared_ptr<void>(nullptr, [observers = std::move(observers), id](void*) {
    if (const auto alive = observers.lock()) {
      alive->remove(id);
    }
  });
}

} // namespace relay::us_container
