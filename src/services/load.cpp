#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/log.h"
#include "services/filter_depth.h"
#include "services/hold.h"

#include <bedrock/log.h>

#include <string>
#include <vector>

namespace relay::us_container {

namespace {

bool isFilter(const std::string& name) {
  return !name.empty() && name.front() == '(';
}

std::vector<cppmicroservices::ServiceReferenceU> query(cppmicroservices::BundleContext& context,
                                                       const std::string& name) {
  return isFilter(name) ? context.GetServiceReferences(std::string(), name)
                        : context.GetServiceReferences(name, std::string());
}

void loadOne(MicroServicesContainer& container, cppmicroservices::BundleContext& context,
             const std::string& name) {
  if (isFilter(name)) {
    detail::requireFilterDepthWithinLimit(name);
  }
  const auto references = query(context, name);
  detail::holdServices(container, name, references.data(), references.data() + references.size());
  // Following, a name that matches nothing yet holds what registers later. An id name is not
  // kept: ids are never used again.
  auto& state = detail::ContainerAccess::state(container);
  if (state.following() && state.serviceNames().count(name) == 0 && !detail::isServiceIdName(name)) {
    state.rememberName(name);
    detail::log(bedrock::log::severity::info, "Remembered service name that matches nothing yet: '", name,
                "'");
  }
}

} // namespace

void MicroServicesContainer::loadService(const std::string& name) {
  const detail::ChangeLock lock({mutex, *state}, "loadService", [this, name] { loadService(name); });
  if (lock.queued()) {
    return;
  }
  detail::dropUnregistered(*this);
  loadOne(*this, context, name);
}

void MicroServicesContainer::loadServices(const std::vector<std::string>& names) {
  const detail::ChangeLock lock({mutex, *state}, "loadServices", [this, names] { loadServices(names); });
  if (lock.queued()) {
    return;
  }
  // As loadService for each name, with the registrations checked once for the whole list.
  detail::dropUnregistered(*this);
  for (const auto& name : names) {
    loadOne(*this, context, name);
  }
}

void MicroServicesContainer::loadServices(const FilterTable& filterTable) {
  const detail::ChangeLock lock({mutex, *state}, "loadServices",
                                [this, filterTable] { loadServices(filterTable); });
  if (lock.queued()) {
    return;
  }
  detail::holdServicesOf(*this, state->bundles(), &filterTable);
}

void MicroServicesContainer::loadAllServices() {
  const detail::ChangeLock lock({mutex, *state}, "loadAllServices", [this] { loadAllServices(); });
  if (lock.queued()) {
    return;
  }
  detail::holdServicesOf(*this, state->bundles(), nullptr);
}

} // namespace relay::us_container
