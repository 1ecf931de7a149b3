#include "watch/deployer.h"
#include "core/container_lock.h"

#include "core/affected_services.h"
#include "core/container_access.h"
#include "core/log.h"
#include "services/startup_filters.h"
#include "watch/watch_report.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Constants.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>

namespace relay::us_container::detail {

namespace fs = std::filesystem;

namespace {

using Kind = WatchEvent::Kind;

std::string componentName(const cppmicroservices::Bundle& bundle) {
  return bundle.GetHeaders().AtCompoundKey("ax.component.name").ToString();
}

std::string whatOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

} // namespace

Deployer::Deployer(MicroServicesContainer& container, const fs::path& directory, const WatchOptions& options)
    : m_container(container), m_directory(directory), m_options(options), m_copies(directory) {}

std::vector<std::string> Deployer::knownNames() const {
  std::vector<std::string> names;
  names.reserve(m_files.size());
  for (const auto& entry : m_files) {
    names.push_back(entry.first);
  }
  return names;
}

std::vector<std::string> Deployer::reconcile(std::vector<std::string> names,
                                             const std::atomic<bool>& stopping) {
  std::stable_partition(names.begin(), names.end(),
                        [this](const std::string& name) { return !fingerprintOf(m_directory / name); });
  std::vector<std::string> notReady;
  for (const auto& name : names) {
    if (stopping.load()) {
      break;
    }
    std::vector<WatchEvent> events;
    try {
      if (!reconcileOne(name, events)) {
        notReady.push_back(name);
      }
    } catch (...) {
      events.push_back({Kind::failed, name, {}, whatOf(std::current_exception())});
    }
    report(events, m_options.onEvent);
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
    if (known->second.fingerprint == *fingerprint) {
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
  } catch (const std::exception& error) {
    events.push_back({Kind::failed, file, {}, error.what()});
    m_files[file] = std::move(fresh);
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
  deploy(file, fresh, updating, events);
  if (updating) {
    loadRememberedNames();
  }
  m_files[file] = std::move(fresh);
  return true;
}

void Deployer::deploy(const std::string& file, KnownFile& known, bool updating,
                      std::vector<WatchEvent>& events) {
  std::string name;
  std::exception_ptr failure;
  {
    const ContainerLock lock(ContainerAccess::mutex(m_container));
    try {
      for (auto& bundle : bedrock::cppmicroservices::install(kit::filesystem::path(known.copy.u8string()))) {
        known.bundles.push_back({bundle, bundle.GetLocation(), {}});
      }
      for (auto& deployed : known.bundles) {
        name.clear();
        deployed.name = componentName(deployed.bundle);
        name = deployed.name;
        if (!updating) {
          events.push_back({Kind::installed, file, name, {}});
        }
        if (m_options.filterTable) {
          const cppmicroservices::Any filters =
              deployed.bundle.GetHeaders().AtCompoundKey("ax.relayFilters", cppmicroservices::Any());
          if (!checkFilter(filters, *m_options.filterTable, name)) {
            events.push_back({Kind::skipped, file, name, "filtered out"});
            continue;
          }
        }
        deployed.bundle.Start();
        ContainerAccess::bundles(m_container)[name] = deployed.location;
        loadServicesOf(deployed.bundle);
        events.push_back({updating ? Kind::updated : Kind::started, file, name, {}});
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    events.push_back({Kind::failed, file, name, whatOf(failure)});
    std::vector<WatchEvent> undone;
    retire(file, known, false, undone);
  }
}

void Deployer::retire(const std::string& file, KnownFile& known, bool removing,
                      std::vector<WatchEvent>& events) {
  ContainerUniqueLock lock(ContainerAccess::mutex(m_container));
  ServiceLists affected;
  std::set<std::string> ownIdFilters;
  for (const auto& deployed : known.bundles) {
    if (deployed.bundle.GetState() == cppmicroservices::Bundle::STATE_UNINSTALLED) {
      continue;
    }
    for (const auto& reference : deployed.bundle.GetRegisteredServices()) {
      ownIdFilters.insert(idFilter(idText(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID))));
    }
    auto walked = affectedServices(deployed.bundle);
    affected.insert(affected.end(), std::make_move_iterator(walked.begin()),
                    std::make_move_iterator(walked.end()));
  }
  // Given back with the lock released, as a restart does. A call nested in another container call
  // on this thread still holds the outer call's lock through it.
  auto taken = takeHeld(ContainerAccess::services(m_container), affected);
  lock.unlock();
  taken.clear();
  affected.clear();
  lock.lock();

  auto& registry = ContainerAccess::bundles(m_container);
  for (auto& deployed : known.bundles) {
    if (deployed.bundle.GetState() == cppmicroservices::Bundle::STATE_UNINSTALLED) {
      continue;
    }
    if (deployed.bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE) {
      try {
        deployed.bundle.Stop();
      } catch (...) {
        events.push_back({Kind::failed, file, deployed.name, whatOf(std::current_exception())});
      }
      if (removing) {
        events.push_back({Kind::stopped, file, deployed.name, {}});
      }
    }
    // Another bundle recorded under the same name later keeps its entry.
    const auto recorded = registry.find(deployed.name);
    if (recorded != registry.end() && recorded->second == deployed.location) {
      registry.erase(recorded);
    }
    try {
      deployed.bundle.Uninstall();
    } catch (...) {
      events.push_back({Kind::failed, file, deployed.name, whatOf(std::current_exception())});
    }
    if (removing) {
      events.push_back({Kind::removed, file, deployed.name, {}});
    }
  }
  // Service ids are never used again, so a name of one that is gone can never hold anything.
  auto& names = ContainerAccess::serviceNames(m_container);
  const auto& held = ContainerAccess::services(m_container);
  for (const auto& filter : ownIdFilters) {
    if (held.count(filter) == 0) {
      names.erase(filter);
    }
  }
  if (removing) {
    loadRememberedNames();
  }
  lock.unlock();

  m_copies.discard(known.copy);
  known.copy.clear();
  known.bundles.clear();
}

void Deployer::loadServicesOf(const cppmicroservices::Bundle& bundle) {
  for (const auto& reference : bundle.GetRegisteredServices()) {
    const std::string id = idText(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID));
    if (m_options.filterTable && !passesStartupLoadFilters(reference, *m_options.filterTable, id)) {
      log(bedrock::log::severity::trace, "Skipping service: ", id);
      continue;
    }
    m_container.loadService(idFilter(id));
  }
}

void Deployer::loadRememberedNames() {
  const ContainerLock lock(ContainerAccess::mutex(m_container));
  const auto& names = ContainerAccess::serviceNames(m_container);
  m_container.loadServices(std::vector<std::string>(names.begin(), names.end()));
}

} // namespace relay::us_container::detail
