#include <relay/us_container/MicroServicesContainer.h>

#include "core/log.h"

#include <bedrock/log.h>

#include <set>

namespace relay::us_container {

namespace {

bool isFilter(const std::string& name) {
  return !name.empty() && name.front() == '(';
}

} // namespace

void MicroServicesContainer::loadService(const std::string& name) {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  const auto references = isFilter(name) ? context.GetServiceReferences(std::string(), name)
                                         : context.GetServiceReferences(name, std::string());
  holdServices(name, references);
}

void MicroServicesContainer::loadServices(const std::vector<std::string>& names) {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  for (const auto& name : names) {
    loadService(name);
  }
}

// The collected references are held directly rather than found again by their id filters; one
// that has gone since it was collected is passed over, as that query would have found nothing.
void MicroServicesContainer::loadServices(const FilterTable& filterTable) {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  // One vector for every hand-over, so that holding a service costs no allocation of its own.
  std::vector<cppmicroservices::ServiceReferenceU> one(1);
  for (const auto& [filter, reference] : collectServiceFilters(&filterTable)) {
    if (reference) {
      one.front() = reference;
      holdServices(filter, one);
    }
  }
}

void MicroServicesContainer::loadAllServices() {
  const std::lock_guard<std::recursive_mutex> lock(mutex);
  // One vector for every hand-over, so that holding a service costs no allocation of its own.
  std::vector<cppmicroservices::ServiceReferenceU> one(1);
  for (const auto& [filter, reference] : collectServiceFilters(nullptr)) {
    if (reference) {
      one.front() = reference;
      holdServices(filter, one);
    }
  }
}

// The caller holds `mutex`.
void MicroServicesContainer::holdServices(
    const std::string& name, const std::vector<cppmicroservices::ServiceReferenceU>& references) {
  std::set<cppmicroservices::ServiceReferenceU> held;
  const auto [first, last] = manuallyLoadedServices.equal_range(name);
  for (auto entry = first; entry != last; ++entry) {
    held.insert(entry->second.reference);
  }

  bool heldNew = false;
  for (std::size_t index = 0; index < references.size(); ++index) {
    const auto& reference = references[index];
    if (held.count(reference) != 0) {
      continue;
    }
    // The last reference is not remembered: no later one could repeat it.
    if (index + 1 < references.size()) {
      held.insert(reference);
    }
    auto service = context.GetService(reference);
    manuallyLoadedServices.emplace(name, LoadedService{reference, std::move(service)});
    heldNew = true;
  }

  if (heldNew) {
    manuallyLoadedServiceNames.insert(name);
    detail::log(bedrock::log::severity::info, "Loaded services with name: '", name, "'");
  }
}

} // namespace relay::us_container
