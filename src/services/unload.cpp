#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/pending_unloads.h"
#include "services/held_entries.h"
#include "services/holding.h"

#include <iterator>
#include <utility>

namespace relay::us_container {

namespace {

/// Moves the entries held under `name` into `taken`. Expects the container's lock held.
void takeEntries(MicroServicesContainer& container, const std::string& name, detail::TakenServices& taken) {
  auto& services = detail::ContainerAccess::servicesUncounted(container);
  auto [entry, last] = services.equal_range(name);
  if (entry != last) {
    ++detail::ContainerAccess::heldChanges(container);
  }
  while (entry != last) {
    taken.push_back(services.extract(entry++));
  }
}

/// Links an unloadAllServices call's pending names into the container's list, from a section
/// under the container's lock, for as long as the call runs.
class PendingUnloadScope {
public:
  explicit PendingUnloadScope(MicroServicesContainer& container) : m_container(container) {}
  ~PendingUnloadScope() {
    if (m_linked) {
      // Left by an exception: the lock was released on its way out.
      const detail::ContainerLock lock(detail::ContainerAccess::mutex(m_container));
      unlink();
    }
  }
  PendingUnloadScope(const PendingUnloadScope&) = delete;
  PendingUnloadScope& operator=(const PendingUnloadScope&) = delete;

  /// Expects the container's lock held.
  void link() {
    auto& first = detail::ContainerAccess::pendingUnloads(m_container);
    m_pending.next = first;
    first = &m_pending;
    m_linked = true;
  }

  /// Takes the entries of the next name left into `taken` and forgets the name; false, and
  /// unlinked, when no name is left. Expects the container's lock held.
  bool takeNext(detail::TakenServices& taken) {
    auto& names = detail::ContainerAccess::serviceNamesUncopied(m_container);
    auto* const first = detail::ContainerAccess::pendingUnloads(m_container);
    if (m_pending.copied) {
      if (m_pending.names.empty()) {
        unlink();
        return false;
      }
      const std::string name = std::move(m_pending.names.back());
      m_pending.names.pop_back();
      detail::copyPendingNames(first, names, nullptr);
      takeEntries(m_container, name, taken);
      names.erase(name);
      return true;
    }
    if (names.empty()) {
      unlink();
      return false;
    }
    const auto greatest = std::prev(names.end());
    detail::copyPendingNames(first, names, &m_pending);
    takeEntries(m_container, *greatest, taken);
    names.erase(greatest);
    return true;
  }

private:
  void unlink() {
    for (auto** link = &detail::ContainerAccess::pendingUnloads(m_container); *link != nullptr;
         link = &(*link)->next) {
      if (*link == &m_pending) {
        *link = m_pending.next;
        break;
      }
    }
    m_linked = false;
  }

  MicroServicesContainer& m_container;
  detail::PendingUnload m_pending;
  bool m_linked = false;
};

} // namespace

void MicroServicesContainer::unloadService(const std::string& name) {
  detail::TakenServices taken;
  {
    const detail::ContainerLock lock(mutex);
    taken = detail::takeUnregistered(manuallyLoadedServices, detail::ContainerAccess::serviceNames(*this));
    heldChanges += taken.empty() ? 0 : 1;
  }
  detail::unloadHeld(*this, name, taken);
}

void MicroServicesContainer::unloadServices(const std::vector<std::string>& names) {
  detail::TakenServices taken;
  // By position and by copy: releases run bundle code, which may change the caller's vector.
  for (std::size_t position = 0; position < names.size(); ++position) {
    const std::string name = names[position];
    if (position == 0) {
      const detail::ContainerLock lock(mutex);
      taken = detail::takeUnregistered(manuallyLoadedServices, detail::ContainerAccess::serviceNames(*this));
      heldChanges += taken.empty() ? 0 : 1;
    }
    detail::unloadHeld(*this, name, taken);
  }
}

// As unloadServices would with a copy of the names taken under the lock, greatest first; the
// names are copied only if something else changes them before this call has unloaded them all.
void MicroServicesContainer::unloadAllServices() {
  detail::TakenServices taken;
  PendingUnloadScope pending(*this);
  {
    const detail::ContainerLock lock(mutex);
    taken = detail::takeUnregistered(manuallyLoadedServices, detail::ContainerAccess::serviceNames(*this));
    heldChanges += taken.empty() ? 0 : 1;
    pending.link();
  }
  detail::giveBack(taken);
  for (;;) {
    {
      const detail::ContainerLock lock(mutex);
      if (!pending.takeNext(taken)) {
        break;
      }
    }
    detail::giveBack(taken);
  }
}

namespace detail {

// The caller's `taken` may already hold entries to give back. The provider's release code may
// call into the container from any thread, so nothing is given back under the lock; an unload
// nested in another container call on this thread still holds the outer call's lock, though.
void unloadHeld(MicroServicesContainer& container, const std::string& name, TakenServices& taken) {
  {
    const detail::ContainerLock lock(ContainerAccess::mutex(container));
    takeEntries(container, name, taken);
    ContainerAccess::serviceNames(container).erase(name);
  }
  giveBack(taken);
}

} // namespace detail

} // namespace relay::us_container
