#include <relay/us_container/DirectoryWatcher.h>

#include "config/config_files.h"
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
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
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

// The time until `deadline` to the nanosecond, so that a wait neither ends early nor runs to the
// next whole millisecond; none for no deadline.
std::optional<timespec> timeoutUntil(const std::optional<Clock::time_point>& deadline,
                                     Clock::time_point now) {
  if (!deadline) {
    return std::nullopt;
  }
  const auto wait = std::min<Clock::duration>(
      std::max<Clock::duration>(*deadline - now, Clock::duration::zero()), std::chrono::seconds(60));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(seconds.count());
  timeout.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds).count());
  return timeout;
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
    if ((m_worker.joinable() || m_following) && m_running.load()) {
      throw std::logic_error("the watcher already follows " + m_directory.u8string());
    }
    // A watch that ended on its own, the directory lost or on an error, is done with.
    if (m_worker.joinable() || m_following) {
      endFollowing();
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
        events = std::make_unique<detail::FileEvents>(m_directory, detail::ConfigFiles::folder);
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
    if (!m_configs) {
      m_configs = std::make_unique<detail::ConfigFiles>(m_container, m_directory, m_options,
                                                        [this] { m_wake.notify(); });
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
    auto notReady = m_deployer->reconcileFirst(unionOf(present, m_deployer->knownNames()), m_stopping);
    // After the bundles, so that a ConfigurationAdmin among them is there to take the files.
    m_configs->reconcileAll();
    auto following = std::make_unique<Following>(std::move(events), m_options, std::move(present));
    following->lastConfigScan = m_configs->scan();
    for (const auto& name : notReady) {
      following->pending.note(name, false, Clock::now());
    }
    for (const auto& [name, due] : m_deployer->takeRetries()) {
      following->pending.retry(name, due);
    }
    m_running = true;
    if (m_options.externalLoop) {
      const std::lock_guard<std::mutex> step(m_step);
      m_following = std::move(following);
    } else {
      m_worker = std::thread(&Impl::run, this, std::move(following));
    }
    // The container refuses to go while its watcher runs: the thread would call a container gone.
    detail::ContainerAccess::state(m_container).attachWatcher();
    showFiles(m_deployer.get());
  }

  void stop() {
    const std::lock_guard<std::mutex> lock(m_control);
    if (!m_worker.joinable() && !m_following) {
      return;
    }
    endFollowing();
    detail::log(severity::info, "Watcher stopped following bundle directory ", m_directory.u8string());
  }

  bool watching() const noexcept { return m_running.load(); }
  bool drivenByLoop() const noexcept { return m_options.externalLoop; }

  int descriptor() const noexcept {
    const std::lock_guard<std::mutex> step(m_step);
    return m_following && m_following->events ? m_following->events->descriptor() : -1;
  }

  std::optional<Clock::time_point> nextDeadline() const {
    const std::lock_guard<std::mutex> step(m_step);
    if (!m_following || !m_running.load()) {
      return std::nullopt;
    }
    return deadlineOf(*m_following);
  }

  // One step of a watch driven by the host's loop; the same step the watcher's thread takes after
  // each wait.
  bool process() noexcept {
    std::optional<std::string> ended;
    {
      const std::lock_guard<std::mutex> step(m_step);
      if (!m_following || !m_running.load()) {
        return false;
      }
      try {
        ended = stepOnce(*m_following, Clock::now());
      } catch (const std::exception& error) {
        ended = logEnd(error.what());
      } catch (...) {
        ended = logEnd("unknown error");
      }
      if (!ended) {
        return true;
      }
      m_running = false;
    }
    tellEnd(*ended);
    return false;
  }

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
      // A configuration file's events (named below its folder) map no code.
      if ((event.kind == WatchEvent::Kind::installed || event.kind == WatchEvent::Kind::updated) &&
          event.file.find('/') == std::string::npos) {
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

  // What following the directory keeps between two steps: its file events (none when polling),
  // the changes waiting to settle, and for polling the last scan and when the next one is due.
  struct Following {
    Following(std::unique_ptr<detail::FileEvents> fileEvents, const WatchOptions& options,
              std::map<std::string, detail::Fingerprint> scan)
        : events(std::move(fileEvents)),
          // Polling sees a file unchanged over one whole interval before acting on it.
          interval(std::max(options.pollInterval, std::chrono::milliseconds(1))),
          pending(events ? Clock::duration(options.settleTime)
                         : std::max<Clock::duration>(options.settleTime, interval)),
          lastScan(std::move(scan)), nextScan(Clock::now() + interval) {}

    std::unique_ptr<detail::FileEvents> events;
    Clock::duration interval;
    detail::PendingChanges pending;
    std::map<std::string, detail::Fingerprint> lastScan;
    std::map<std::string, detail::Fingerprint> lastConfigScan;
    Clock::time_point nextScan;
  };

  // Ends the thread, or the watch the host's loop drives, and lets the container go.
  void endFollowing() {
    if (m_worker.joinable()) {
      m_stopping = true;
      m_wake.notify();
      m_worker.join();
    }
    {
      const std::lock_guard<std::mutex> step(m_step);
      m_following.reset();
      m_running = false;
    }
    showFiles(nullptr);
    detail::ContainerAccess::state(m_container).detachWatcher();
  }

  void tellEnd(const std::string& reason) noexcept {
    if (m_options.onEnd) {
      try {
        m_options.onEnd(reason);
      } catch (...) {
        logEnd("the end handler failed");
      }
    }
  }

  // The watcher's thread: lets nothing out, and ends at the first look at `m_stopping` after it is set.
  void run(std::unique_ptr<Following> following) noexcept {
#if defined(__linux__)
    // This thread is the watcher's own: its waits for a change to settle end on time rather than up
    // to the default 50 us late, which every deploy would wait.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::optional<std::string> ended;
    try {
      ended = follow(*following);
    } catch (const std::exception& error) {
      ended = logEnd(error.what());
    } catch (...) {
      ended = logEnd("unknown error");
    }
    m_running = false;
    if (ended) {
      tellEnd(*ended);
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
    m_configs->reconcileAll();
    return reason;
  }

  bool lostDirectory() const {
    return detail::directoryIdentityOf(m_directory) != m_identity;
  }

  static const std::string& configPrefix() {
    static const std::string prefix = std::string(detail::ConfigFiles::folder) + "/";
    return prefix;
  }

  static bool isConfigChange(const std::string& name) {
    return name.rfind(configPrefix(), 0) == 0;
  }

  // When the next step is due without a file event: a change settles, a scan is due, or a
  // ConfigurationAdmin appeared whose files wait.
  std::optional<Clock::time_point> deadlineOf(const Following& following) const {
    if (m_configs && m_configs->adminChanged()) {
      return Clock::now();
    }
    std::optional<Clock::time_point> deadline = following.pending.nextDue();
    if (!following.events) {
      deadline = deadline ? std::min(*deadline, following.nextScan) : following.nextScan;
    }
    return deadline;
  }

  // Returns why the watcher ends on its own; none when it was stopped.
  std::optional<std::string> follow(Following& following) {
    while (!m_stopping.load()) {
      detail::FileEvents* const events = following.events.get();
      std::array<pollfd, 2> waits{pollfd{m_wake.descriptor(), POLLIN, 0},
                                  pollfd{events ? events->descriptor() : -1, POLLIN, 0}};
      const auto timeout = timeoutUntil(deadlineOf(following), Clock::now());
      if (::ppoll(waits.data(), events ? 2 : 1, timeout ? &*timeout : nullptr, nullptr) < 0 &&
          errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "ppoll");
      }
      if (m_stopping.load()) {
        break;
      }
      // Woken for a ConfigurationAdmin that appeared: stop() is seen at the loop's next look.
      if ((waits[0].revents & POLLIN) != 0) {
        m_wake.clear();
      }
      if (auto ended = stepOnce(following, Clock::now())) {
        return ended;
      }
    }
    return std::nullopt;
  }

  // Reads the file events that wait (never waiting for one), or scans when a scan is due, and acts
  // on the changes that are due. Returns why the watcher ends, when the directory is lost.
  std::optional<std::string> stepOnce(Following& following, Clock::time_point now) {
    detail::PendingChanges& pending = following.pending;
    bool bundleChanged = false;
    if (detail::FileEvents* const events = following.events.get()) {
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
          pending.note(configPrefix(), false, now);
          bundleChanged = true;
        } else if (isConfigChange(change.name)) {
          pending.note(change.name, change.kind == detail::FileChange::Kind::writing, now);
        } else if (detail::isBundleFileName(change.name)) {
          pending.note(change.name, change.kind == detail::FileChange::Kind::writing, now);
          bundleChanged = true;
        }
      }
    } else if (now >= following.nextScan) {
      if (lostDirectory()) {
        return lose();
      }
      auto scan = detail::scanBundleFiles(m_directory);
      for (const auto& [name, fingerprint] : scan) {
        const auto before = following.lastScan.find(name);
        if (before == following.lastScan.end() || before->second != fingerprint) {
          pending.note(name, false, now);
          bundleChanged = true;
        }
      }
      for (const auto& [name, fingerprint] : following.lastScan) {
        if (scan.count(name) == 0) {
          pending.note(name, false, now);
          bundleChanged = true;
        }
      }
      following.lastScan = std::move(scan);
      auto configScan = m_configs->scan();
      for (const auto& [name, fingerprint] : configScan) {
        const auto before = following.lastConfigScan.find(name);
        if (before == following.lastConfigScan.end() || before->second != fingerprint) {
          pending.note(configPrefix() + name, false, now);
        }
      }
      for (const auto& [name, fingerprint] : following.lastConfigScan) {
        if (configScan.count(name) == 0) {
          pending.note(configPrefix() + name, false, now);
        }
      }
      following.lastConfigScan = std::move(configScan);
      following.nextScan = now + following.interval;
    }
    std::vector<std::string> bundleFiles;
    std::vector<std::string> configFiles;
    bool allConfigFiles = m_configs->adminChanged();
    for (auto& name : pending.takeDue(now)) {
      if (name == configPrefix()) {
        allConfigFiles = true;
      } else if (isConfigChange(name)) {
        configFiles.push_back(name.substr(configPrefix().size()));
      } else {
        bundleFiles.push_back(std::move(name));
      }
    }
    for (const auto& name : m_deployer->reconcile(std::move(bundleFiles), m_stopping)) {
      pending.note(name, false, Clock::now());
    }
    // After the bundles, which may have brought a ConfigurationAdmin.
    if (allConfigFiles || m_configs->adminChanged()) {
      m_configs->reconcileAll();
    } else {
      m_configs->reconcile(configFiles);
    }
    for (const auto& [name, due] : m_deployer->takeRetries()) {
      pending.retry(name, due);
    }
    // While the change settles, rather than in its deploy.
    if (bundleChanged) {
      m_mappings.refresh();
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
  // The watch the host's loop drives, when WatchOptions::externalLoop; guarded by m_step, which a
  // step holds throughout, so that stop() waits for a step under way.
  mutable std::mutex m_step;
  std::unique_ptr<Following> m_following;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_running{false};
  std::unique_ptr<detail::Deployer> m_deployer;
  detail::DirectoryIdentity m_identity;
  detail::WakeSignal m_wake;
  // After the wake signal, which its listener reaches until it goes.
  std::unique_ptr<detail::ConfigFiles> m_configs;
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

bool DirectoryWatcher::drivenByLoop() const noexcept {
  return m_impl->drivenByLoop();
}

int DirectoryWatcher::descriptor() const noexcept {
  return m_impl->descriptor();
}

std::optional<std::chrono::steady_clock::time_point> DirectoryWatcher::nextDeadline() const {
  return m_impl->nextDeadline();
}

bool DirectoryWatcher::process() {
  return m_impl->process();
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
