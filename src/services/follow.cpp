#include <relay/us_container/follow.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/interface_names.h"
#include "core/log.h"
#include "services/follow_key.h"
#include "services/give_back.h"
#include "services/hold.h"
#include "services/startup_filters.h"
#include "watch/watch_observers.h"
#include "watch/watch_report.h"

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ListenerToken.h>
#include <cppmicroservices/ServiceEvent.h>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace relay::us_container {

namespace {

using detail::ContainerAccess;
using Type = cppmicroservices::ServiceEvent::Type;

// What the listener read of one service event on the framework's thread, while the registration
// could still be read: a departure may be acted on after it is gone.
struct Seen {
  Type type;
  cppmicroservices::ServiceReferenceU reference;
  long bundleId = -1;
  std::string location;
  std::string id;
  std::string interfaces;
};

Seen read(const cppmicroservices::ServiceEvent& event) {
  Seen seen{event.GetType(), event.GetServiceReference(), -1, {}, {}, {}};
  if (const auto bundle = seen.reference.GetBundle()) {
    seen.bundleId = bundle.GetBundleId();
    seen.location = bundle.GetLocation();
  }
  seen.id = detail::idText(seen.reference.GetProperty(cppmicroservices::Constants::SERVICE_ID));
  seen.interfaces = detail::interfaceNamesText(seen.reference);
  return seen;
}

bool leaves(Type type) {
  return type == Type::SERVICE_UNREGISTERING || type == Type::SERVICE_MODIFIED ||
         type == Type::SERVICE_MODIFIED_ENDMATCH;
}

bool comes(Type type) {
  return type == Type::SERVICE_REGISTERED || type == Type::SERVICE_MODIFIED;
}

// The user's file of the provider: the watched file when the watcher deployed it.
std::string fileOf(const detail::ContainerState& state, const Seen& seen) {
  if (auto watched = state.watchedFileOf(seen.bundleId)) {
    return *watched;
  }
  return std::filesystem::path(seen.location).filename().string();
}

std::string describe(const Seen& seen, const std::string& what) {
  return "service " + seen.id + " " + seen.interfaces + " " + what;
}

bool holdsUnder(const detail::ContainerState& state, const std::string& name,
                const cppmicroservices::ServiceReferenceU& reference) {
  const auto [first, last] = state.held().equal_range(name);
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second.reference == reference) {
      return true;
    }
  }
  return false;
}

} // namespace

class FollowRegistrations::Impl : public std::enable_shared_from_this<Impl> {
public:
  Impl(MicroServicesContainer& container, std::function<void(const WatchEvent&)> onEvent)
      : m_container(container), m_context(ContainerAccess::context(container)),
        m_observers(std::make_shared<detail::WatchObservers>()),
        m_onEvent(detail::WatchObservers::chain(std::move(onEvent), m_observers)) {}

  void start() {
    const detail::ContainerLock lock(ContainerAccess::mutex(m_container));
    auto& state = ContainerAccess::state(m_container);
    if (!state.startFollowing()) {
      throw std::logic_error("a FollowRegistrations follows this container already");
    }
    try {
      m_token = m_context.AddServiceListener(
          [weak = weak_from_this()](const cppmicroservices::ServiceEvent& event) {
            if (const auto self = weak.lock()) {
              self->heard(event);
            }
          });
    } catch (...) {
      state.stopFollowing();
      throw;
    }
    detail::log(bedrock::log::severity::info, "Following the framework's service registrations");
  }

  void close() noexcept {
    try {
      m_context.RemoveListener(std::move(m_token));
    } catch (...) {
      // The framework stopped: its listeners went with it.
    }
    try {
      const detail::ContainerLock lock(ContainerAccess::mutex(m_container));
      ContainerAccess::state(m_container).stopFollowing();
      const std::lock_guard<std::mutex> calls(m_mutex);
      m_closed = true;
    } catch (...) {
      // The serial path's lock failed: only a broken mutex does that.
      const std::lock_guard<std::mutex> calls(m_mutex);
      m_closed = true;
    }
    // A listener call that entered before the removal may still wait for its turn; it finds the
    // follower closed and does nothing.
    try {
      std::unique_lock<std::mutex> calls(m_mutex);
      m_idle.wait(calls, [this] { return m_inFlight == 0; });
      calls.unlock();
      detail::log(bedrock::log::severity::info, "Stopped following the framework's service registrations");
    } catch (...) {
      // Only a broken mutex or a failing sink ends up here; nothing is left to tell it to.
    }
  }

  std::shared_ptr<void> observe(std::function<void(const WatchEvent&)> observer) {
    const auto id = m_observers->add(std::move(observer));
    return std::shared_ptr<void>(nullptr, [observers = m_observers, id](void*) { observers->remove(id); });
  }

private:
  struct Outcome {
    detail::TakenServices taken;
    std::vector<WatchEvent> events;
  };

  // Counts a listener call for close() to wait for; false once closed.
  class InFlight {
  public:
    explicit InFlight(Impl& impl) : m_impl(impl) {
      const std::lock_guard<std::mutex> lock(m_impl.m_mutex);
      m_entered = !m_impl.m_closed;
      m_impl.m_inFlight += m_entered ? 1 : 0;
    }
    ~InFlight() {
      if (m_entered) {
        const std::lock_guard<std::mutex> lock(m_impl.m_mutex);
        if (--m_impl.m_inFlight == 0) {
          m_impl.m_idle.notify_all();
        }
      }
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    explicit operator bool() const noexcept { return m_entered; }

  private:
    Impl& m_impl;
    bool m_entered = false;
  };

  bool open() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_closed;
  }

  // The framework's thread. A departure on the serial path's own thread is let go at once, so
  // that nothing is held past its unregistering; an arrival there is inside bundle code of the
  // change in progress, so it is held once that call is done. Another thread takes its turn, or
  // is queued behind bundle code that the path's holder runs.
  void heard(const cppmicroservices::ServiceEvent& event) noexcept {
    const InFlight flight(*this);
    if (!flight) {
      return;
    }
    try {
      const Seen seen = read(event);
      const bool leaving = leaves(seen.type);
      const bool coming = comes(seen.type);
      if (!leaving && !coming) {
        return;
      }
      const auto serial = ContainerAccess::mutex(m_container);
      if (detail::holdsSerialPath(serial.mutex)) {
        if (leaving) {
          applyOnPath(seen, true, false);
        }
        if (coming) {
          serial.state.queueOnHolder(
              [self = shared_from_this(), seen] { self->applyOnPath(seen, false, true); });
        }
        return;
      }
      Outcome outcome;
      {
        const detail::ChangeLock lock(
            serial, "following a service registration",
            [self = shared_from_this(), seen, leaving, coming] { self->applyOnPath(seen, leaving, coming); },
            detail::ChangeLock::Asker::frameworkEvent);
        if (lock.queued() || !open()) {
          return;
        }
        apply(seen, leaving, coming, outcome);
      }
      detail::giveBack(outcome.taken);
      detail::report(outcome.events, m_onEvent);
    } catch (const std::exception& error) {
      logFailure(error.what());
    } catch (...) {
      logFailure("unknown error");
    }
  }

  // Nothing may leave a listener into the framework's thread.
  static void logFailure(const char* what) noexcept {
    try {
      detail::log(bedrock::log::severity::error, "Following a service registration failed: ", what);
    } catch (...) {
      // Nothing is left to tell it to.
    }
  }

  // On the serial path's holder: what it takes out goes back at once, as bundle code.
  void applyOnPath(const Seen& seen, bool leaving, bool coming) {
    if (!open()) {
      return;
    }
    Outcome outcome;
    apply(seen, leaving, coming, outcome);
    {
      const detail::BundleCode releasing(ContainerAccess::mutex(m_container));
      detail::giveBack(outcome.taken);
    }
    detail::report(outcome.events, m_onEvent);
  }

  // Expects the serial path held.
  void apply(const Seen& seen, bool leaving, bool coming, Outcome& outcome) {
    if (leaving) {
      depart(seen, outcome);
    }
    if (coming && seen.reference) {
      arrive(seen, outcome);
    }
  }

  void depart(const Seen& seen, Outcome& outcome) {
    auto& state = ContainerAccess::state(m_container);
    const bool gone = seen.type == Type::SERVICE_UNREGISTERING || !seen.reference;
    auto taken = state.takeHeldOf(seen.reference, [&](const std::string& name) {
      return gone || !detail::nameMatches(name, seen.reference);
    });
    if (taken.empty()) {
      return;
    }
    const std::string file = fileOf(state, seen);
    std::vector<std::string> idNames;
    for (auto& node : taken) {
      outcome.events.push_back({WatchEvent::Kind::serviceLeft, file, node.key(),
                                describe(seen, gone ? "unregistered" : "no longer matches")});
      if (detail::isServiceIdName(node.key())) {
        idNames.push_back(node.key());
      }
      outcome.taken.push_back(std::move(node));
    }
    state.forgetIdNamesHoldingNothing(idNames);
  }

  void arrive(const Seen& seen, Outcome& outcome) {
    auto& state = ContainerAccess::state(m_container);
    const char* const what = seen.type == Type::SERVICE_REGISTERED ? "registered" : "now matches";
    // Copied: holding runs bundle code, which may change the names.
    for (const auto& name : state.serviceNameList()) {
      // An id name can match no new registration: ids are never used again.
      if (detail::isServiceIdName(name) || holdsUnder(state, name, seen.reference) ||
          !detail::nameMatches(name, seen.reference)) {
        continue;
      }
      detail::holdServices(m_container, name, &seen.reference, &seen.reference + 1);
      if (holdsUnder(state, name, seen.reference)) {
        outcome.events.push_back(
            {WatchEvent::Kind::serviceHeld, fileOf(state, seen), name, describe(seen, what)});
      }
    }
    if (seen.type == Type::SERVICE_REGISTERED && !state.followedServices().empty() &&
        state.records(seen.location)) {
      holdSuccessor(seen, outcome);
    }
  }

  // A successor of a service that the load-all or the filtered load held is held under its own id
  // name, judged again by the table of the filtered load.
  void holdSuccessor(const Seen& seen, Outcome& outcome) {
    auto& state = ContainerAccess::state(m_container);
    const std::string key = detail::followKey(seen.reference);
    const auto* vacant = state.vacantFollowed(key);
    if (vacant == nullptr) {
      return;
    }
    auto followed = *vacant;
    if (followed.table && !detail::passesStartupLoadFilters(seen.reference, *followed.table, seen.id)) {
      detail::log(bedrock::log::severity::trace, "Skipping service: ", seen.id);
      return;
    }
    const std::string name = detail::idFilter(seen.id);
    // The watcher's load of a new build may have held it already; it is followed all the same.
    const bool heldAlready = holdsUnder(state, name, seen.reference);
    detail::holdServices(m_container, name, &seen.reference, &seen.reference + 1);
    if (!holdsUnder(state, name, seen.reference)) {
      return;
    }
    const std::string previous = followed.name;
    followed.name = name;
    state.rememberFollowed(std::move(followed));
    state.forgetFollowed(key, previous);
    if (state.serviceNames().count(previous) != 0) {
      state.forgetIdNamesHoldingNothing({previous});
    }
    if (!heldAlready) {
      outcome.events.push_back({WatchEvent::Kind::serviceHeld, fileOf(state, seen), name,
                                describe(seen, "registered in place of " + previous)});
    }
  }

  MicroServicesContainer& m_container;
  cppmicroservices::BundleContext m_context;
  std::shared_ptr<detail::WatchObservers> m_observers;
  std::function<void(const WatchEvent&)> m_onEvent;
  cppmicroservices::ListenerToken m_token;
  std::mutex m_mutex;
  std::condition_variable m_idle;
  std::size_t m_inFlight = 0;
  bool m_closed = false;
};

FollowRegistrations::FollowRegistrations(MicroServicesContainer& container,
                                         std::function<void(const WatchEvent&)> onEvent)
    : m_impl(std::make_shared<Impl>(container, std::move(onEvent))) {
  m_impl->start();
}

FollowRegistrations::~FollowRegistrations() {
  m_impl->close();
}

std::shared_ptr<void> FollowRegistrations::observe(std::function<void(const WatchEvent&)> observer) {
  return m_impl->observe(std::move(observer));
}

} // namespace relay::us_container
