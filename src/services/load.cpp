#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/log.h"
#include "services/collect.h"
#include "services/filter_depth.h"
#include "services/held_entries.h"
#include "services/holding.h"

#include <bedrock/log.h>

#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace relay::us_container {

namespace {

// Makes a held entry's value in the map's node itself: a LoadedService moved there would copy
// its reference, which has no move constructor and costs the installed framework a lock.
struct InPlace {
  const cppmicroservices::ServiceReferenceU& reference;
  cppmicroservices::InterfaceMapConstPtr& service;
  operator LoadedService() const { return LoadedService{reference, std::move(service)}; }
};

bool isFilter(const std::string& name) {
  return !name.empty() && name.front() == '(';
}

std::vector<cppmicroservices::ServiceReferenceU> query(cppmicroservices::BundleContext& context,
                                                       const std::string& name) {
  return isFilter(name) ? context.GetServiceReferences(std::string(), name)
                        : context.GetServiceReferences(name, std::string());
}

} // namespace

void MicroServicesContainer::loadService(const std::string& name) {
  const detail::ContainerLock lock(mutex);
  if (isFilter(name)) {
    detail::requireFilterDepthWithinLimit(name);
  }
  detail::dropUnregistered(*this);
  const auto references = query(context, name);
  detail::holdServices(*this, name, references.data(), references.data() + references.size());
}

void MicroServicesContainer::loadServices(const std::vector<std::string>& names) {
  const detail::ContainerLock lock(mutex);
  detail::dropUnregistered(*this);
  // As loadService for each name, with the registrations checked once for the whole list.
  for (const auto& name : names) {
    if (isFilter(name)) {
      detail::requireFilterDepthWithinLimit(name);
    }
    const auto references = query(context, name);
    detail::holdServices(*this, name, references.data(), references.data() + references.size());
  }
}

void MicroServicesContainer::loadServices(const FilterTable& filterTable) {
  const detail::ContainerLock lock(mutex);
  detail::holdCollected(*this, &filterTable);
}

void MicroServicesContainer::loadAllServices() {
  const detail::ContainerLock lock(mutex);
  detail::holdCollected(*this, nullptr);
}

namespace detail {

// The collected references are held directly rather than found again by their id filters; one
// that has gone since it was collected is passed over by holdServices, as that query would have
// found nothing.
void holdCollected(MicroServicesContainer& container, const FilterTable* filterTable) {
  dropUnregistered(container);
  const auto collected = collectServices(ContainerAccess::context(container),
                                         ContainerAccess::bundles(std::as_const(container)), filterTable);
  for (const auto& [filter, reference] : collected.filters) {
    holdServices(container, filter, reference, reference + 1);
  }
}

void dropUnregistered(MicroServicesContainer& container) {
  auto taken = takeUnregistered(ContainerAccess::servicesUncounted(container),
                                ContainerAccess::serviceNames(container));
  if (!taken.empty()) {
    ++ContainerAccess::heldChanges(container);
    giveBack(taken);
  }
}

// Obtaining a service may run bundle code (a service factory) that
// calls back into the container on this thread and holds or gives back services under the same
// name; so each reference is checked against the entries as they are at its turn, and the
// snapshot of them is taken again only when the change count says they changed.
void holdServices(MicroServicesContainer& container, const std::string& name,
                  const cppmicroservices::ServiceReferenceU* first,
                  const cppmicroservices::ServiceReferenceU* last) {
  auto& services = ContainerAccess::servicesUncounted(container);
  std::size_t& heldChanges = ContainerAccess::heldChanges(container);
  const Obtaining*& obtaining = ContainerAccess::obtaining(container);
  std::unordered_set<cppmicroservices::ServiceReferenceBase> held;
  std::size_t heldAt = heldChanges + 1;
  const auto isHeld = [&](const cppmicroservices::ServiceReferenceU& reference) {
    if (heldAt != heldChanges) {
      held.clear();
      const auto [firstHeld, lastHeld] = services.equal_range(name);
      for (auto entry = firstHeld; entry != lastHeld; ++entry) {
        held.insert(entry->second.reference);
      }
      heldAt = heldChanges;
    }
    // Hashing a reference costs the installed framework a lock; an empty set needs none.
    return !held.empty() && held.count(reference) != 0;
  };

  // A service that this thread is already obtaining under the name is left to that call: asking
  // a factory again from inside its own GetService is a recursion that the framework refuses.
  const auto obtainingAlready = [&](const cppmicroservices::ServiceReferenceU& reference) {
    for (const Obtaining* frame = obtaining; frame != nullptr; frame = frame->outer) {
      if (frame->reference == reference && frame->name == name) {
        return true;
      }
    }
    return false;
  };

  bool heldNew = false;
  for (auto next = first; next != last; ++next) {
    const auto& reference = *next;
    if (isHeld(reference) || obtainingAlready(reference)) {
      continue;
    }
    // Marks the service as being obtained for as long as it lives.
    struct Scope {
      const Obtaining*& innermost;
      const Obtaining frame;
      ~Scope() { innermost = frame.outer; }
    };
    cppmicroservices::InterfaceMapConstPtr service;
    // A reference gone since the query, which bundle code may have caused, is passed over. Both
    // frameworks refuse such a reference with std::invalid_argument, so it is told apart only on
    // that path: testing every reference first costs the installed framework a quarter of the
    // GetService again.
    try {
      const Scope scope{obtaining, Obtaining{name, reference, obtaining}};
      obtaining = &scope.frame;
      service = ContainerAccess::context(container).GetService(reference);
    } catch (const std::invalid_argument&) {
      if (!reference) {
        continue;
      }
      throw;
    }
    if (isHeld(reference) || (!service && !reference)) {
      continue; // held by a call that bundle code made meanwhile, or gone; this object is given back
    }
    services.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                     std::forward_as_tuple(InPlace{reference, service}));
    ++heldChanges;
    // The last reference is not remembered: no later one could repeat it.
    if (next + 1 != last) {
      held.insert(reference);
      heldAt = heldChanges;
    }
    heldNew = true;
  }

  if (heldNew) {
    ContainerAccess::serviceNames(container).insert(name);
    log(bedrock::log::severity::info, "Loaded services with name: '", name, "'");
  }
}

} // namespace detail

} // namespace relay::us_container
