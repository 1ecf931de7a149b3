#pragma once

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/export.h>

#include <cppmicroservices/ServiceInterface.h>

#include <memory>
#include <string>
#include <vector>

namespace relay::us_container {

/// The services the container holds under `name` (a name given to loadService, or an id filter of
/// the load-all), each with the object the container obtained, without asking the framework
/// again; in no set order, empty for a name that holds nothing. Takes the container's lock, like
/// its methods. A copy of an object keeps it obtained, and the framework counts the container's
/// bundle among its users, until the copy goes, also after the container gave its hold back.
RELAY_US_CONTAINER_EXPORT std::vector<LoadedService> heldServices(const MicroServicesContainer& container,
                                                                  const std::string& name);

/// Every service the container holds, under whatever name: one entry per service, though a
/// service may be held under several names (the filtered load and the load-all hold each under
/// its id filter, "(service.id=N)"); in no set order. Locks and keeps objects as above.
RELAY_US_CONTAINER_EXPORT std::vector<LoadedService> heldServices(const MicroServicesContainer& container);

namespace detail {
template <class S> std::vector<std::shared_ptr<S>> objectsAs(const std::vector<LoadedService>& entries) {
  std::vector<std::shared_ptr<S>> objects;
  const std::string interfaceName = us_service_interface_iid<S>();
  for (const auto& held : entries) {
    if (!held.service) {
      continue;
    }
    const auto found = held.service->find(interfaceName);
    if (found != held.service->end() && found->second) {
      objects.emplace_back(held.service, static_cast<S*>(found->second.get()));
    }
  }
  return objects;
}
} // namespace detail

/// The held objects of `name` that were registered under the interface `S`, as
/// BundleContext::GetService<S> hands them out: each pointer keeps the whole service obtained.
template <class S>
std::vector<std::shared_ptr<S>> heldServicesAs(const MicroServicesContainer& container,
                                               const std::string& name) {
  return detail::objectsAs<S>(heldServices(container, name));
}

/// Every held object registered under the interface `S`, whatever name holds it, once each.
template <class S> std::vector<std::shared_ptr<S>> heldServicesAs(const MicroServicesContainer& container) {
  return detail::objectsAs<S>(heldServices(container));
}

} // namespace relay::us_container
