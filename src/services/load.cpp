#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "services/filter_depth.h"
#include "services/hold.h"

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
}

} // namespace

void MicroServicesContainer::loadService(const std::string& name) {
  const detail::ContainerState::CallScope call(*state);
  const detail::ContainerLock lock(mutex);
  detail::dropUnregistered(*this);
  loadOne(*this, context, name);
}

void MicroServicesContainer::loadServices(const std::vector<std::string>& names) {
  const detail::ContainerState::CallScope call(*state);
  const detail::ContainerLock lock(mutex);
  // As loadService for each name, with the registrations checked once for the whole list.
  detail::dropUnregistered(*this);
  for (const auto& name : names) {
    loadOne(*this, context, name);
  }
}

void MicroServicesContainer::loadServices(const FilterTable& filterTable) {
  const detail::ContainerState::CallScope call(*state);
  const detail::ContainerLock lock(mutex);
  detail::holdServicesOf(*this, state->bundles(), &filterTable);
}

void MicroServicesContainer::loadAllServices() {
  const detail::ContainerState::CallScope call(*state);
  const detail::ContainerLock lock(mutex);
  detail::holdServicesOf(*this, state->bundles(), nullptr);
}

} // namespace relay::us_container
