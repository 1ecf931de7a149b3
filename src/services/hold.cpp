#include "services/hold.h"

#include "core/container_access.h"
#include "core/log.h"
#include "services/collect.h"
#include "services/follow_key.h"
#include "services/give_back.h"
#include "services/startup_filters.h"

#include <bedrock/log.h>

#include <cppmicroservices/Constants.h>

#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace relay::us_container::detail {

// The collected references are held directly rather than found again by their id filters; one
// that has gone since it was collected is passed over by holdServices, as that query would have
// found nothing.
void holdServicesOf(MicroServicesContainer& container, const BundleRegistry& bundles,
                    const FilterTable* filterTable) {
  dropUnregistered(container);
  const auto collected = collectServices(ContainerAccess::context(container), bundles, filterTable);
  ContainerState& state = ContainerAccess::state(container);
  for (const auto& [filter, reference] : collected.filters) {
    holdServices(container, filter, reference, reference + 1);
    // Following, what is held is remembered by what a successor with a new id keeps.
    if (state.following() && *reference && state.held().count(filter) != 0) {
      state.rememberFollowed(
          {followKey(*reference), filter,
           filterTable != nullptr ? std::optional<FilterTable>(*filterTable) : std::nullopt});
    }
  }
}

void dropUnregistered(MicroServicesContainer& container) {
  auto taken = ContainerAccess::state(container).takeUnregistered();
  giveBack(taken);
}

// Obtaining a service may run bundle code (a service factory) that calls back into the container
// on this thread and holds or gives back services under the same name; so each reference is
// checked against the entries as they are at its turn, and the snapshot of them is taken again
// only when the change count says they changed.
void holdServices(MicroServicesContainer& container, const std::string& name,
                  const cppmicroservices::ServiceReferenceU* first,
                  const cppmicroservices::ServiceReferenceU* last) {
  ContainerState& state = ContainerAccess::state(container);
  cppmicroservices::BundleContext& context = ContainerAccess::context(container);
  std::unordered_set<cppmicroservices::ServiceReferenceBase> held;
  std::size_t heldAt = state.heldChanges() + 1;
  const auto isHeld = [&](const cppmicroservices::ServiceReferenceU& reference) {
    if (heldAt != state.heldChanges()) {
      held.clear();
      const auto [firstHeld, lastHeld] = state.held().equal_range(name);
      for (auto entry = firstHeld; entry != lastHeld; ++entry) {
        held.insert(entry->second.reference);
      }
      heldAt = state.heldChanges();
    }
    // Hashing a reference costs the installed framework a lock; an empty set needs none.
    return !held.empty() && held.count(reference) != 0;
  };

  bool heldNew = false;
  for (auto next = first; next != last; ++next) {
    const auto& reference = *next;
    if (isHeld(reference) || state.obtaining(name, reference)) {
      continue;
    }
    cppmicroservices::InterfaceMapConstPtr service;
    // A reference gone since the query, which bundle code may have caused, is passed over. Both
    // frameworks refuse such a reference with std::invalid_argument, so it is told apart only on
    // that path: testing every reference first costs the installed framework a quarter of the
    // GetService again.
    try {
      const ContainerState::ObtainingScope scope(state, name, reference);
      const BundleCode factory(ContainerAccess::mutex(container));
      service = context.GetService(reference);
    } catch (const std::invalid_argument&) {
      if (!reference) {
        continue;
      }
      throw;
    }
    if (isHeld(reference) || (!service && !reference)) {
      continue; // held by a call that bundle code made meanwhile, or gone; this object is given back
    }
    if (!service) {
      // A factory that threw or returned nothing: nothing is held, so the next load asks again.
      log(bedrock::log::severity::warning, "Could not obtain service with name: '", name, "', service id: ",
          [&] { return idText(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID)); });
      continue;
    }
    state.hold(name, reference, std::move(service));
    // The last reference is not remembered: no later one could repeat it.
    if (next + 1 != last) {
      held.insert(reference);
      heldAt = state.heldChanges();
    }
    heldNew = true;
  }

  if (heldNew) {
    log(bedrock::log::severity::info, "Loaded services with name: '", name, "'");
  }
}

} // namespace relay::us_container::detail
