#include "services/give_back.h"

#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/log.h"

#include <bedrock/log.h>

#include <utility>

namespace relay::us_container::detail {

namespace {

void release(cppmicroservices::InterfaceMapConstPtr& service, const std::string& name) {
  try {
    service = nullptr;
  } catch (...) {
    // Not reached with either framework: giving a service back throws nothing, as the
    // framework swallows what a factory's UngetService throws. Kept as a guard against a
    // framework that does not.
    log(bedrock::log::severity::error, "Error while unloading service ", name);
  }
}

} // namespace

// Each object goes back in its entry, and the entries go in one pass at the end: erasing each as
// its object goes back costs a search for the node before it in its bucket.
void giveBackNamed(HeldServices& held, const std::set<std::string>& names) {
  std::size_t released = 0;
  for (auto name = names.end(); name != names.begin() && released != held.size();) {
    --name;
    for (auto [entry, last] = held.equal_range(*name); entry != last; ++entry) {
      ++released;
      release(entry->second.service, *name);
    }
  }
  if (released == held.size()) {
    held.clear();
    return;
  }
  for (auto entry = held.begin(); entry != held.end();) {
    if (names.count(entry->first) != 0) {
      entry = held.erase(entry);
    } else if (!entry->second.reference) {
      logDropped(entry->first);
      release(entry->second.service, entry->first);
      entry = held.erase(entry);
    } else {
      ++entry;
    }
  }
}

void giveBack(TakenServices& taken) {
  for (auto& node : taken) {
    // The reference first, then the service, as assigning an empty LoadedService would: the entry
    // goes, with its reference, while the service is held here. Making an empty reference instead
    // would cost the installed framework an allocation and a lock.
    cppmicroservices::InterfaceMapConstPtr service = std::move(node.mapped().service);
    const std::string name = std::move(node.key());
    node = HeldServices::node_type();
    release(service, name);
  }
  taken.clear();
}

// An unload nested in another container call on this thread still holds the outer call's lock
// while the objects go back.
void unloadHeld(MicroServicesContainer& container, const std::string& name, TakenServices& taken) {
  {
    const ChangeLock lock(ContainerAccess::mutex(container), "unloadService",
                          [&container, name] { container.unloadService(name); });
    if (lock.queued()) {
      giveBack(taken);
      return;
    }
    ContainerAccess::state(container).unloadName(name, taken);
  }
  const BundleCode releasing(ContainerAccess::mutex(container));
  giveBack(taken);
}

} // namespace relay::us_container::detail
