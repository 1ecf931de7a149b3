#include "services/give_back.h"

#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/log.h"

#include <bedrock/log.h>

#include <utility>

namespace relay::us_container::detail {

void giveBack(TakenServices& taken) {
  for (auto& node : taken) {
    // The reference first, then the service, as assigning an empty LoadedService would: the entry
    // goes, with its reference, while the service is held here. Making an empty reference instead
    // would cost the installed framework an allocation and a lock.
    cppmicroservices::InterfaceMapConstPtr service = std::move(node.mapped().service);
    const std::string name = std::move(node.key());
    node = HeldServices::node_type();
    try {
      service = nullptr;
    } catch (...) {
      // Not reached with either framework: giving a service back throws nothing, as the
      // framework swallows what a factory's UngetService throws. Kept as a guard against a
      // framework that does not.
      log(bedrock::log::severity::error, "Error while unloading service ", name);
    }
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
