#include "service/service_hooks.h"

#include "core/core_bundle_context.h"
#include "service/service_registration_private.h"

#include <cppmicroservices/ServiceFindHook.h>
#include <cppmicroservices/ServiceInterface.h>

#include <memory>
#include <stdexcept>

namespace cppmicroservices {

ServiceFindHook::~ServiceFindHook() = default;

void ServiceHooks::filterFound(CoreBundleContext& core, const BundleContext& context,
                               const std::string& clazz, const std::string& filter,
                               std::vector<ServiceReferenceBase>& references) {
  const std::string hookInterface = us_service_interface_iid<ServiceFindHook>();
  const auto hooks = core.services.find(hookInterface, std::string());
  if (hooks.empty()) {
    return;
  }
  ShrinkableVector<ServiceReferenceBase> found(references);
  for (const auto& registration : hooks) {
    InterfaceMapConstPtr services;
    try {
      services = registration->obtain(core.systemBundle());
    } catch (const std::invalid_argument&) {
      continue; // unregistered since the hooks were looked up
    }
    if (!services) {
      continue;
    }
    const auto entry = services->find(hookInterface);
    if (entry == services->end() || !entry->second) {
      continue;
    }
    // Aliases the interface map, so the framework's use of the hook lasts for the call.
    const std::shared_ptr<ServiceFindHook> hook(services, static_cast<ServiceFindHook*>(entry->second.get()));
    try {
      hook->Find(context, clazz, filter, found);
    } catch (...) {
      // The query goes on without this hook's judgement.
    }
  }
}

} // namespace cppmicroservices
