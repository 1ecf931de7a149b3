#include "watch/deployer.h"

#include <relay/us_container/manifest.h>

#include "bundles/extenders.h"
#include "bundles/fresh_copy.h"
#include "bundles/lifecycle.h"
#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/log.h"
#include "core/registered_services.h"
#include "services/hold.h"
#include "services/startup_filters.h"
#include "watch/failure_event.h"
#include "watch/watch_report.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <cppmicroservices/Constants.h>
#include <cppmicroservices/IllegalStateException.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace relay::us_container::detail {

namespace fs = std::filesystem;

namespace {

using Kind = WatchEvent::Kind;

constexpr std::chrono::milliseconds firstRetry{100};
constexpr std::chrono::milliseconds longestRetry{30000};

/// Whether a failure is for lack of descriptors, space or memory, which may pass on its own.
bool transient(const std::error_code& code) {
  return code == std::errc::too_many_files_open || code == std::errc::too_many_files_open_in_system ||
         code == std::errc::no_space_on_device || code == std::errc::not_enough_memory;
}

/// The same for a failure known only by its text, as the framework reports some.
bool transient(const std::string& what) {
  for (const int code : {EMFILE, ENFILE, ENOSPC, ENOMEM}) {
    if (what.find(std::generic_category().message(code)) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) {
    return;
  }
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

} // namespace

Deployer::Deployer(MicroServicesContainer& container, const fs::path& directory, const WatchOptions& options)
    : m_container(container), m_directory(directory), m_options(options),
      m_copies(directory, options.trustPolicy) {}

std::optional<std::string> Deployer::fileOf(long bundleId) const {
  for (const auto& [file, known] : m_files) {
    for (const auto& deployed : known.bundles) {
      if (deployed.bundle.GetBundleId() == bundleId &&
          deployed.bundle.GetState() != cppmicroservices::Bundle::STATE_UNINSTALLED) {
        return file;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> Deployer::fileNamed(const std::string& name) const {
  if (m_files.count(name) != 0) {
    return name;
  }
  if (isBundleFileName(name) && fs::u8path(name).filename().u8string() == name && name != "." &&
      name != "..") {
    return name;
  }
  for (const auto& [file, known] : m_files) {
    for (const auto& deployed : known.bundles) {
      if (deployed.name == name) {
        return file;
      }
    }
  }
  return std::nullopt;
}

namespace {

bool allActive(const std::vector<cppmicroservices::Bundle>& bundles) {
  return !bundles.empty() && std::all_of(bundles.begin(), bundles.end(), [](const auto& bundle) {
    return bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE;
  });
}

} // namespace

// The build that runs is started again; when none runs, the file's current build is installed as
// an update installs it, so that the watcher keeps the bundle and every later change applies.
ActionOutcome Deployer::startFile(const std::string& file) {
  const ContainerLock turn(ContainerAccess::mutex(m_container));
  const auto known = m_files.find(file);
  // A stopped component bundle is installed afresh rather than started again in place (see
  // needsFreshLocation): its build is retired, and the file's current build comes as below.
  if (known != m_files.end() && std::any_of(known->second.bundles.begin(), known->second.bundles.end(),
                                            [](const DeployedBundle& deployed) {
                                              return isComponentBundle(deployed.bundle) &&
                                                     deployed.bundle.GetState() !=
                                                         cppmicroservices::Bundle::STATE_ACTIVE;
                                            })) {
    std::vector<WatchEvent> retired;
    retire(file, known->second, false, retired);
    report(retired, m_options.onEvent);
  }
  if (known != m_files.end() && !known->second.bundles.empty()) {
    std::vector<cppmicroservices::Bundle> bundles;
    for (auto& deployed : known->second.bundles) {
      bundles.push_back(deployed.bundle);
      if (deployed.bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE) {
        continue;
      }
      try {
        if (!startAndRecord(m_container, deployed.bundle, deployed.name)) {
          return {false, "refused: its own start or stop is running on this thread"};
        }
      } catch (const std::exception& error) {
        return {false, "the bundle threw in its start: " + userFacing(error.what(), file, known->second)};
      }
      const FilterTable* table = m_options.filterTable ? &*m_options.filterTable : nullptr;
      holdServicesOf(m_container, {{deployed.name, deployed.location}}, table);
    }
    loadAgain(m_container, ContainerAccess::state(m_container).serviceNameList());
    return allActive(bundles) ? ActionOutcome{true, {}}
                              : ActionOutcome{false, "the bundle did not become active"};
  }
  if (const std::string reason = notDeployable(file); !reason.empty()) {
    return {false, reason};
  }
  std::vector<WatchEvent> events;
  if (!deployNow(file, events)) {
    return {false, file + " changed while it was copied; the watcher installs it once it settles"};
  }
  // The names held before a stop hold the new build's services too.
  loadAgain(m_container, ContainerAccess::state(m_container).serviceNameList());
  if (allActive(bundlesOf(file))) {
    return {true, {}};
  }
  for (auto event = events.rbegin(); event != events.rend(); ++event) {
    if (!event->reason.empty()) {
      return {false, std::string(toString(event->kind)) + ": " + event->reason};
    }
  }
  return {false, "the bundle did not become active"};
}

// A file's current build deployed as a change of it deploys it, started unless the filter table
// passes it over; a file whose build is installed already is left as it is, as a change that
// leaves its bytes as they were is.
ActionOutcome Deployer::updateFile(const std::string& file) {
  const ContainerLock turn(ContainerAccess::mutex(m_container));
  if (const std::string reason = notDeployable(file); !reason.empty()) {
    return {false, reason + "; its bundles stay as they are"};
  }
  std::vector<WatchEvent> events;
  if (!deployNow(file, events)) {
    return {false, file + " changed while it was copied; the watcher deploys it once it settles"};
  }
  for (auto event = events.rbegin(); event != events.rend(); ++event) {
    // A bundle that the filter table passes over stays installed, as the watcher leaves it.
    const bool filteredOut = event->kind == WatchEvent::Kind::skipped && !event->name.empty();
    if (!event->reason.empty() && !filteredOut) {
      return {false, std::string(toString(event->kind)) + ": " + event->reason};
    }
  }
  if (bundlesOf(file).empty()) {
    return {false, "no build of " + file + " is installed"};
  }
  return {true, {}};
}

std::string Deployer::notDeployable(const std::string& file) const {
  const fs::path path = m_directory / file;
  if (fingerprintOf(path)) {
    return {};
  }
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error))) {
    return file + " is not a regular file";
  }
  return "no file " + file + " in the bundle directory";
}

bool Deployer::deployNow(const std::string& file, std::vector<WatchEvent>& events) {
  // Forgotten, so that the file is looked at afresh whatever its fingerprint.
  if (const auto known = m_files.find(file); known != m_files.end()) {
    known->second.fingerprint = Fingerprint{};
  }
  bool settled = true;
  try {
    settled = reconcileOne(file, events);
  } catch (...) {
    events.push_back(failureEvent(file, {}, std::current_exception()));
  }
  report(events, m_options.onEvent);
  return settled;
}

std::vector<cppmicroservices::Bundle> Deployer::bundlesOf(const std::string& file) const {
  std::vector<cppmicroservices::Bundle> bundles;
  if (const auto known = m_files.find(file); known != m_files.end()) {
    for (const auto& deployed : known->second.bundles) {
      bundles.push_back(deployed.bundle);
    }
  }
  return bundles;
}

std::vector<std::string> Deployer::knownNames() const {
  const ContainerLock turn(ContainerAccess::mutex(m_container));
  std::vector<std::string> names;
  names.reserve(m_files.size());
  for (const auto& entry : m_files) {
    names.push_back(entry.first);
  }
  return names;
}

std::vector<std::pair<std::string, Deployer::Clock::time_point>> Deployer::takeRetries() {
  // A start through the watcher, on another thread, records its retries under the serial path.
  const ContainerLock turn(ContainerAccess::mutex(m_container));
  return std::exchange(m_newRetries, {});
}

void Deployer::retryLater(const std::string& file) {
  Retry& retry = m_retries[file];
  const auto delay =
      std::min<std::chrono::milliseconds>(firstRetry * (1U << std::min(retry.failures, 10U)), longestRetry);
  ++retry.failures;
  retry.due = Clock::now() + delay;
  m_newRetries.emplace_back(file, retry.due);
}

std::vector<std::string> Deployer::reconcile(std::vector<std::string> names,
                                             const std::atomic<bool>& stopping) {
  return reconcileFiles(std::move(names), stopping, nullptr);
}

// A user file that sorts before its provider registers its service only once the provider
// starts; loading each file's services right after its own start would miss it.
std::vector<std::string> Deployer::reconcileFirst(std::vector<std::string> names,
                                                  const std::atomic<bool>& stopping) {
  std::vector<DeferredLoad> deferred;
  std::vector<WatchEvent> events;
  m_deferredLoads = &deferred;
  std::vector<std::string> notReady;
  try {
    notReady = reconcileFiles(std::move(names), stopping, &events);
  } catch (...) {
    m_deferredLoads = nullptr;
    throw;
  }
  m_deferredLoads = nullptr;
  {
    const ContainerLock turn(ContainerAccess::mutex(m_container));
    const FilterTable* table = m_options.filterTable ? &*m_options.filterTable : nullptr;
    for (const auto& load : deferred) {
      try {
        holdServicesOf(m_container, {{load.name, load.location}}, table);
      } catch (...) {
        auto event = failureEvent(load.file, load.name, std::current_exception());
        event.reason = "loading its services: " + event.reason;
        events.push_back(std::move(event));
      }
    }
  }
  report(events, m_options.onEvent);
  return notReady;
}

std::vector<std::string> Deployer::reconcileFiles(std::vector<std::string> names,
                                                  const std::atomic<bool>& stopping,
                                                  std::vector<WatchEvent>* passEvents) {
  // A file waiting to be tried again after a transient failure waits for its time, unless it changed.
  const auto now = Clock::now();
  {
    // The retries and the files' records change on the serial path, also by starts through the
    // watcher from other threads.
    const ContainerLock turn(ContainerAccess::mutex(m_container));
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) {
                                 const auto retry = m_retries.find(name);
                                 if (retry == m_retries.end() || retry->second.due <= now) {
                                   return false;
                                 }
                                 // A file changed since it failed is tried at once.
                                 const auto known = m_files.find(name);
                                 if (known == m_files.end() ||
                                     fingerprintOf(m_directory / name) != known->second.fingerprint) {
                                   return false;
                                 }
                                 m_newRetries.emplace_back(name, retry->second.due);
                                 return true;
                               }),
                names.end());
  }
  // Files gone first; then extenders, so that the bundles they serve find them running.
  const auto present = std::stable_partition(names.begin(), names.end(), [this](const std::string& name) {
    return !fingerprintOf(m_directory / name);
  });
  extenderFilesFirst(m_directory, present, names.end());
  std::vector<std::string> notReady;
  for (const auto& name : names) {
    if (stopping.load()) {
      break;
    }
    std::vector<WatchEvent> events;
    try {
      // One file is one turn of the serial path: no other change comes between its retirement and
      // its new build; the events are told after it.
      const ContainerLock turn(ContainerAccess::mutex(m_container));
      if (!reconcileOne(name, events)) {
        notReady.push_back(name);
      }
    } catch (...) {
      events.push_back(failureEvent(name, {}, std::current_exception()));
    }
    if (passEvents != nullptr) {
      passEvents->insert(passEvents->end(), events.begin(), events.end());
    } else {
      report(events, m_options.onEvent);
    }
  }
  return notReady;
}

bool Deployer::reconcileOne(const std::string& file, std::vector<WatchEvent>& events) {
  const fs::path path = m_directory / file;
  const auto fingerprint = fingerprintOf(path);
  const auto known = m_files.find(file);
  if (!fingerprint) {
    if (known != m_files.end()) {
      retire(file, known->second, true, events);
      m_files.erase(known);
    }
    return true;
  }
  if (known != m_files.end()) {
    // A file that failed for a passing lack of resources is tried again though unchanged.
    if (known->second.fingerprint == *fingerprint && m_retries.count(file) == 0) {
      return true;
    }
    // Touched or written again with the same bytes: nothing to replace.
    if (!known->second.copy.empty() && sameContent(path, known->second.copy)) {
      known->second.fingerprint = *fingerprint;
      return true;
    }
  }

  KnownFile fresh{*fingerprint, {}, {}};
  try {
    fresh.copy = m_copies.make(path, file);
  } catch (const bedrock::untrusted_file&) {
    m_retries.erase(file);
    events.push_back(failureEvent(file, {}, std::current_exception()));
    // A running build stays known, so that a later change or removal still finds it.
    if (known != m_files.end()) {
      known->second.fingerprint = *fingerprint;
    } else {
      m_files[file] = std::move(fresh);
    }
    return true;
  } catch (const fs::filesystem_error& error) {
    // Named by the user's file: the copy's path means nothing to whoever reads the event.
    events.push_back(
        {Kind::failed, file, {}, "cannot copy " + path.u8string() + ": " + error.code().message()});
    if (transient(error.code())) {
      retryLater(file);
      return true;
    }
    // A running build stays known, so that a later change or removal still finds it.
    if (known != m_files.end()) {
      known->second.fingerprint = *fingerprint;
    } else {
      m_files[file] = std::move(fresh);
    }
    return true;
  }
  if (fingerprintOf(path) != fingerprint) {
    m_copies.discard(fresh.copy);
    return false;
  }

  const bool updating = known != m_files.end() && !known->second.bundles.empty();
  if (updating) {
    retire(file, known->second, false, events);
  }
  if (deploy(file, fresh, updating, events)) {
    retryLater(file);
  } else {
    m_retries.erase(file);
  }
  if (updating) {
    const ContainerLock lock(ContainerAccess::mutex(m_container));
    loadAgain(m_container, ContainerAccess::state(m_container).serviceNameList());
  }
  m_files[file] = std::move(fresh);
  return true;
}

std::string Deployer::userFacing(std::string what, const std::string& file, const KnownFile& known) const {
  replaceAll(what, known.copy.u8string(), (m_directory / file).u8string());
  return what;
}

bool Deployer::deploy(const std::string& file, KnownFile& known, bool updating,
                      std::vector<WatchEvent>& events) {
  std::string name;
  std::exception_ptr failure;
  bool passing = false;
  {
    const ContainerLock lock(ContainerAccess::mutex(m_container));
    try {
      // Passed over as the directory start passes it over, with the same reason.
      if (const auto reason = bedrock::cppmicroservices::reason_not_a_bundle(known.copy.u8string())) {
        // A warning, as the directory start gives one: a bundle whose manifest was lost (a stripped
        // appended archive, say) must not vanish without a word.
        log(bedrock::log::severity::warning, "Passing over ", (m_directory / file).u8string(), ": ", *reason);
        events.push_back({Kind::skipped, file, {}, *reason});
        m_copies.discard(known.copy);
        known.copy.clear();
        return false;
      }
      std::vector<cppmicroservices::Bundle> installed;
      try {
        // The copy was checked, file, folders and digest, when it was made, and only we can write it.
        installed = bedrock::cppmicroservices::install_checked_copy(known.copy);
      } catch (const cppmicroservices::IllegalStateException&) {
        throw; // the framework went away: that is a failure, not this file's fault
      } catch (const std::exception& refusal) {
        // Passed over as the directory start passes over a file the framework refuses (a broken
        // manifest, say): a warning naming the file and the reason.
        const std::string reason = "the framework refused it: " + userFacing(refusal.what(), file, known);
        log(bedrock::log::severity::warning, "Passing over ", (m_directory / file).u8string(), ": ", reason);
        events.push_back({Kind::skipped, file, {}, reason});
        m_copies.discard(known.copy);
        known.copy.clear();
        return transient(std::string(refusal.what()));
      }
      for (auto& bundle : installed) {
        known.bundles.push_back({bundle, bundle.GetLocation(), {}});
      }
      for (auto& deployed : known.bundles) {
        name.clear();
        deployed.name = recordName(deployed.bundle);
        name = deployed.name;
        if (!updating) {
          events.push_back({Kind::installed, file, name, {}});
        }
        const FilterTable* table = m_options.filterTable ? &*m_options.filterTable : nullptr;
        if (table != nullptr) {
          const cppmicroservices::Any absent;
          if (!checkFilter(manifest::filters(deployed.bundle.GetHeaders(), absent), *table, name)) {
            events.push_back({Kind::skipped, file, name, "filtered out"});
            continue;
          }
        }
        if (!startAndRecord(m_container, deployed.bundle, name)) {
          events.push_back(
              {Kind::failed, file, name, "refused: its own start or stop is running on this thread"});
          continue;
        }
        if (m_deferredLoads != nullptr) {
          m_deferredLoads->push_back({file, name, deployed.location});
        } else {
          holdServicesOf(m_container, {{name, deployed.location}}, table);
        }
        events.push_back({updating ? Kind::updated : Kind::started, file, name, {}});
      }
    } catch (const std::system_error& error) {
      failure = std::current_exception();
      passing = transient(error.code());
    } catch (const std::exception& error) {
      failure = std::current_exception();
      passing = transient(std::string(error.what()));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    auto event = failureEvent(file, name, failure);
    event.reason = userFacing(event.reason, file, known);
    events.push_back(std::move(event));
    std::vector<WatchEvent> undone;
    retire(file, known, false, undone);
  }
  return passing;
}

void Deployer::retire(const std::string& file, KnownFile& known, bool removing,
                      std::vector<WatchEvent>& events) {
  ContainerUniqueLock lock(ContainerAccess::mutex(m_container));
  std::vector<cppmicroservices::Bundle> live;
  std::vector<std::string> ownIdFilters;
  for (const auto& deployed : known.bundles) {
    if (deployed.bundle.GetState() == cppmicroservices::Bundle::STATE_UNINSTALLED) {
      continue;
    }
    live.push_back(deployed.bundle);
    for (const auto& reference : registeredServices(deployed.bundle)) {
      if (reference) {
        ownIdFilters.push_back(
            idFilter(idText(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID))));
      }
    }
  }
  giveBackServicesOf(m_container, lock, live);

  ContainerState& state = ContainerAccess::state(m_container);
  for (auto& deployed : known.bundles) {
    if (deployed.bundle.GetState() == cppmicroservices::Bundle::STATE_UNINSTALLED) {
      continue;
    }
    if (deployed.bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE) {
      if (stopLogged(m_container, deployed.bundle) == StopOutcome::refused) {
        events.push_back(
            {Kind::failed, file, deployed.name, "refused: its own start or stop is running on this thread"});
        continue;
      }
      if (removing) {
        events.push_back({Kind::stopped, file, deployed.name, {}});
      }
    }
    state.forgetBundleAt(deployed.name, deployed.location);
    try {
      deployed.bundle.Uninstall();
    } catch (...) {
      auto event = failureEvent(file, deployed.name, std::current_exception());
      event.reason = userFacing(event.reason, file, known);
      events.push_back(std::move(event));
    }
    if (removing) {
      events.push_back({Kind::removed, file, deployed.name, {}});
    }
  }
  // Service ids are never used again, so a name of one that is gone can never hold anything.
  state.forgetIdNamesHoldingNothing(ownIdFilters);
  if (removing) {
    loadAgain(m_container, state.serviceNameList());
  }
  lock.unlock();

  m_copies.discard(known.copy);
  known.copy.clear();
  known.bundles.clear();
}

} // namespace relay::us_container::detail
