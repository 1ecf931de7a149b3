#include "core/container_state.h"

#include "core/held_by_reference.h"
#include "core/log.h"
#include "core/watched_files.h"

#include <bedrock/log.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <utility>

namespace relay::us_container::detail {

namespace {

// Makes a held entry's value in the map's node itself: a LoadedService moved there would copy
// its reference, which has no move constructor and costs the installed framework a lock.
struct InPlace {
  const cppmicroservices::ServiceReferenceU& reference;
  cppmicroservices::InterfaceMapConstPtr& service;
  operator LoadedService() const { return LoadedService{reference, std::move(service)}; }
};

void logForgotten(const std::string& name) {
  log(bedrock::log::severity::info, "Forgot service name that can no longer match: '", name, "'");
}

} // namespace

bool isServiceIdName(const std::string& name) {
  static const std::string prefix = "(service.id=";
  if (name.size() < prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != ')') {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 1,
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

void logDropped(const std::string& name) {
  log(bedrock::log::severity::info, "Dropped held service that is no longer registered, loaded with name: '",
      name, "'");
}

ContainerState::ContainerState(BundleRegistry& bundles, std::set<std::string>& serviceNames,
                               HeldServices& held)
    : m_bundles(bundles), m_serviceNames(serviceNames), m_held(held) {}

std::vector<std::string> ContainerState::bundleNames() const {
  std::vector<std::string> names;
  names.reserve(m_bundles.size());
  for (const auto& entry : m_bundles) {
    names.push_back(entry.first);
  }
  return names;
}

std::vector<std::string> ContainerState::serviceNameList() const {
  return {m_serviceNames.begin(), m_serviceNames.end()};
}

const std::string* ContainerState::recordedLocation(const std::string& name) const {
  const auto found = m_bundles.find(name);
  return found != m_bundles.end() ? &found->second : nullptr;
}

bool ContainerState::records(const std::string& location) const {
  return std::any_of(m_bundles.begin(), m_bundles.end(),
                     [&](const auto& entry) { return entry.second == location; });
}

void ContainerState::recordBundle(const std::string& name, const std::string& location) {
  if (!location.empty()) {
    const std::lock_guard<std::mutex> lock(m_recordMutex);
    m_bundles[name] = location;
    noteChange();
  }
}

void ContainerState::forgetBundle(const std::string& name) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  if (m_bundles.erase(name) != 0) {
    noteChange();
  }
}

void ContainerState::forgetBundleAt(const std::string& name, const std::string& location) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  const auto recorded = m_bundles.find(name);
  if (recorded != m_bundles.end() && recorded->second == location) {
    m_bundles.erase(recorded);
    noteChange();
  }
}

void ContainerState::hold(const std::string& name, const cppmicroservices::ServiceReferenceU& reference,
                          cppmicroservices::InterfaceMapConstPtr service) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  noteChange();
  m_held.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                 std::forward_as_tuple(InPlace{reference, service}));
  ++m_heldChanges;
  m_serviceNames.insert(name);
}

void ContainerState::rememberName(const std::string& name) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  if (m_serviceNames.insert(name).second) {
    noteChange();
  }
}

void ContainerState::unloadName(const std::string& name, TakenServices& taken) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  noteChange();
  auto [entry, last] = m_held.equal_range(name);
  if (entry != last) {
    ++m_heldChanges;
  }
  while (entry != last) {
    taken.push_back(m_held.extract(entry++));
  }
  m_serviceNames.erase(name);
  // Unloaded by its name, a followed service is let go for good.
  m_followed.erase(std::remove_if(m_followed.begin(), m_followed.end(),
                                  [&](const FollowedService& followed) { return followed.name == name; }),
                   m_followed.end());
}

void ContainerState::takeEverything(HeldServices& held, std::set<std::string>& names) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  if (!m_held.empty() || !m_serviceNames.empty()) {
    noteChange();
  }
  if (!m_held.empty()) {
    ++m_heldChanges;
  }
  held.swap(m_held);
  names.swap(m_serviceNames);
  m_followed.clear();
}

// With nothing held since, the emptied map itself comes back, with its buckets, as a map keeps them
// when its entries are erased.
void ContainerState::restoreHeld(HeldServices& held) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  if (!held.empty()) {
    noteChange();
    ++m_heldChanges;
  }
  if (m_held.empty()) {
    m_held.swap(held);
  } else {
    m_held.merge(held);
  }
}

TakenServices ContainerState::takeHeldOf(const ServiceLists& references) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  HeldByReference<HeldServices> byReference(m_held);
  TakenServices taken;
  for (const auto& list : references) {
    for (const auto& reference : list) {
      if (taken.size() == byReference.size()) {
        break;
      }
      byReference.forEach(reference, [&](HeldServices::iterator& entry) {
        // An entry taken already is marked by the map's end, which extracting others leaves valid.
        if (entry != m_held.end() && entry->second.reference == reference) {
          taken.push_back(m_held.extract(entry));
          entry = m_held.end();
        }
      });
    }
  }
  if (!taken.empty()) {
    ++m_heldChanges;
    noteChange();
  }
  return taken;
}

TakenServices ContainerState::takeUnregistered() {
  TakenServices taken;
  std::vector<std::string> forgotten;
  {
    const std::lock_guard<std::mutex> lock(m_recordMutex);
    for (auto entry = m_held.begin(); entry != m_held.end();) {
      if (entry->second.reference) {
        ++entry;
        continue;
      }
      taken.push_back(m_held.extract(entry++));
    }
    if (taken.empty()) {
      return taken;
    }
    ++m_heldChanges;
    noteChange();
    for (const auto& node : taken) {
      if (isServiceIdName(node.key()) && m_held.count(node.key()) == 0 &&
          m_serviceNames.erase(node.key()) != 0) {
        forgotten.push_back(node.key());
      }
    }
  }
  // Logged outside the record lock: a sink may read the container.
  for (const auto& node : taken) {
    logDropped(node.key());
  }
  for (const auto& name : forgotten) {
    logForgotten(name);
  }
  return taken;
}

void ContainerState::forgetIdNamesHoldingNothing(const std::vector<std::string>& names) {
  std::vector<std::string> forgotten;
  {
    const std::lock_guard<std::mutex> lock(m_recordMutex);
    for (const auto& name : names) {
      if (isServiceIdName(name) && m_held.count(name) == 0) {
        m_serviceNames.erase(name);
        forgotten.push_back(name);
        noteChange();
      }
    }
  }
  for (const auto& name : forgotten) {
    logForgotten(name);
  }
}

TakenServices ContainerState::takeHeldOf(const cppmicroservices::ServiceReferenceU& reference,
                                         const std::function<bool(const std::string&)>& under) {
  const std::lock_guard<std::mutex> lock(m_recordMutex);
  TakenServices taken;
  for (auto entry = m_held.begin(); entry != m_held.end();) {
    if (entry->second.reference == reference && under(entry->first)) {
      taken.push_back(m_held.extract(entry++));
    } else {
      ++entry;
    }
  }
  if (!taken.empty()) {
    ++m_heldChanges;
    noteChange();
  }
  return taken;
}

bool ContainerState::startFollowing() noexcept {
  return !m_following.exchange(true);
}

void ContainerState::stopFollowing() noexcept {
  m_following.store(false);
}

void ContainerState::rememberFollowed(FollowedService service) {
  const bool known = std::any_of(m_followed.begin(), m_followed.end(), [&](const FollowedService& followed) {
    return followed.key == service.key && followed.name == service.name;
  });
  if (!known) {
    m_followed.push_back(std::move(service));
  }
}

ContainerState::FollowedService* ContainerState::vacantFollowed(const std::string& key) {
  for (auto& followed : m_followed) {
    if (followed.key == key && m_held.count(followed.name) == 0) {
      return &followed;
    }
  }
  return nullptr;
}

void ContainerState::forgetFollowed(const std::string& key, const std::string& name) {
  m_followed.erase(std::remove_if(m_followed.begin(), m_followed.end(),
                                  [&](const FollowedService& followed) {
                                    return followed.key == key && followed.name == name;
                                  }),
                   m_followed.end());
}

void ContainerState::restoreFollowed(const std::vector<FollowedService>& services) {
  for (const auto& service : services) {
    rememberFollowed(service);
  }
}

void ContainerState::enterBundleCode() {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  ++m_bundleCode;
  m_turn.notify_all();
}

void ContainerState::leaveBundleCode() {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  --m_bundleCode;
}

namespace {

// How many changes a host thread may queue while the holder runs queued changes; its next call
// then waits its turn. Enough for bundle code that waits for a thread making a few calls.
constexpr unsigned queuedPerDrain = 16;

// The changes this thread queued during one drain of one container. Trivially destructible, as
// the serial path's holds are.
struct DrainQuota {
  const void* state;
  std::uint64_t drain;
  unsigned used;
};
thread_local DrainQuota drainQuota{};

} // namespace

// The waiter holds the queue's lock from its try to its wait, and the holder takes it to tell of a
// release or of bundle code, so that no wake-up falls between the two.
bool ContainerState::takeTurnOrQueue(SerialMutex& mutex, std::function<void()>& change, bool frameworkEvent) {
  std::unique_lock<std::mutex> lock(m_queueMutex);
  const auto withinQuota = [this] {
    if (drainQuota.state != this || drainQuota.drain != m_drain) {
      drainQuota = {this, m_drain, 0};
    }
    if (drainQuota.used == queuedPerDrain) {
      return false;
    }
    ++drainQuota.used;
    return true;
  };
  for (;;) {
    if (m_bundleCode != 0 && !m_listenerHolds && (!m_draining || frameworkEvent || withinQuota())) {
      m_queued.push_back(std::move(change));
      return false;
    }
    if (mutex.try_lock()) {
      return true;
    }
    m_turn.wait(lock);
  }
}

void ContainerState::turnReleased() {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  m_turn.notify_all();
}

void ContainerState::queueOnHolder(std::function<void()> change) {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  m_queued.push_back(std::move(change));
}

std::deque<std::function<void()>> ContainerState::takeQueued() {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  if (!m_draining && !m_queued.empty()) {
    m_draining = true;
    ++m_drain;
  }
  return std::exchange(m_queued, {});
}

void ContainerState::drained() {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  m_draining = false;
}

void ContainerState::listenerHolds(bool holds) {
  const std::lock_guard<std::mutex> lock(m_queueMutex);
  m_listenerHolds = holds;
}

std::optional<std::string> ContainerState::watchedFileOf(long bundleId) const {
  return m_watchedFiles != nullptr ? m_watchedFiles->fileOf(bundleId) : std::nullopt;
}

ContainerState::ObtainingScope::ObtainingScope(ContainerState& state, const std::string& name,
                                               const cppmicroservices::ServiceReferenceU& reference)
    : m_state(state), m_frame{name, reference, state.m_obtaining} {
  m_state.m_obtaining = &m_frame;
}

ContainerState::ObtainingScope::~ObtainingScope() {
  m_state.m_obtaining = m_frame.outer;
}

bool ContainerState::obtaining(const std::string& name,
                               const cppmicroservices::ServiceReferenceU& reference) const {
  for (const Obtaining* frame = m_obtaining; frame != nullptr; frame = frame->outer) {
    if (frame->reference == reference && frame->name == name) {
      return true;
    }
  }
  return false;
}

ContainerState::CallScope::CallScope(ContainerState& state) noexcept : m_state(state) {
  m_state.m_calls.fetch_add(1);
}

ContainerState::CallScope::~CallScope() {
  // Sequentially consistent, as the destructor's store of m_closing and load of m_calls are: one of
  // the two sides sees the other's write.
  if (m_state.m_calls.fetch_sub(1) == 1 && m_state.m_closing.load()) {
    // Taken so that the wake-up cannot fall between the destructor's test and its wait.
    const std::lock_guard<std::mutex> lock(m_state.m_callsMutex);
    m_state.m_callsDone.notify_all();
  }
}

void ContainerState::awaitCalls() {
  if (m_watchers.load() != 0) {
    // The watcher's thread would go on calling a container that no longer exists.
    std::fputs("relay::us_container: a MicroServicesContainer was destroyed while a DirectoryWatcher "
               "still follows it; stop or destroy the watcher before its container\n",
               stderr);
    std::abort();
  }
  if (m_following.load()) {
    // Its listener would go on changing a container that no longer exists.
    std::fputs("relay::us_container: a MicroServicesContainer was destroyed while a FollowRegistrations "
               "still follows it; destroy the follower before its container\n",
               stderr);
    std::abort();
  }
  m_closing.store(true);
  if (const std::size_t calls = m_calls.load(); calls != 0) {
    log(bedrock::log::severity::trace, "Container destruction waits for calls in progress: ", calls);
  }
  std::unique_lock<std::mutex> lock(m_callsMutex);
  m_callsDone.wait(lock, [this] { return m_calls.load() == 0; });
}

void ContainerState::attachWatcher() noexcept {
  m_watchers.fetch_add(1);
}

void ContainerState::detachWatcher() noexcept {
  m_watchers.fetch_sub(1);
}

} // namespace relay::us_container::detail
