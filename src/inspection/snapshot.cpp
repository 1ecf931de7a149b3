#include <relay/us_container/inspection.h>
#include <relay/us_container/manifest.h>

#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/held_by_reference.h"
#include "core/interface_names.h"
#include "services/startup_filters.h"

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleVersion.h>
#include <cppmicroservices/Constants.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace relay::us_container {

namespace {

using cppmicroservices::Any;

long idOf(const cppmicroservices::ServiceReferenceU& reference) {
  const Any id = reference.GetProperty(cppmicroservices::Constants::SERVICE_ID);
  return id.Type() == typeid(long) ? cppmicroservices::ref_any_cast<long>(id) : -1;
}

std::vector<long> serviceIds(const std::vector<cppmicroservices::ServiceReferenceU>& references) {
  std::vector<long> ids;
  for (const auto& reference : references) {
    ids.push_back(idOf(reference));
  }
  return ids;
}

// A header that cannot be reached (a "ax" that is not a map, say) reads as absent, as the
// defaulted look-up of the filtered start finds nothing there either.
Any headerAt(const cppmicroservices::AnyMap& headers, const std::string& key) {
  try {
    return headers.AtCompoundKey(key, Any());
  } catch (const std::exception&) {
    return Any();
  }
}

using NamesByLocation = std::unordered_map<std::string, std::vector<std::string>>;

NamesByLocation namesByLocation(const std::unordered_map<std::string, std::string>& recorded) {
  NamesByLocation names;
  for (const auto& [name, location] : recorded) {
    names[location].push_back(name);
  }
  return names;
}

BundleView viewOf(const cppmicroservices::Bundle& bundle, const NamesByLocation& recorded,
                  const FilterTable& filterTable) {
  BundleView view;
  view.id = bundle.GetBundleId();
  view.symbolicName = bundle.GetSymbolicName();
  view.version = bundle.GetVersion().ToString();
  view.location = bundle.GetLocation();
  std::ostringstream state;
  state << bundle.GetState();
  view.state = state.str();
  const auto& headers = bundle.GetHeaders();
  if (auto name = manifest::componentName(headers)) {
    view.componentName = std::move(*name);
  }
  if (const auto names = recorded.find(view.location); names != recorded.end()) {
    view.recordedAs = names->second;
  }
  std::sort(view.recordedAs.begin(), view.recordedAs.end());
  view.filters = headerAt(headers, manifest::filtersKey);
  view.filter = explainFilter(view.filters, filterTable);
  for (const auto& [key, value] : headers) {
    view.manifest.push_back(PropertyView{key, value});
  }
  return view;
}

// The held entries as copied under the container's lock, found by their references' hash, so that
// each service finds its names without a walk over every entry.
struct HeldReference {
  cppmicroservices::ServiceReferenceU reference;
};
using HeldCopy = std::vector<std::pair<std::string, HeldReference>>;
using HeldIndex = detail::HeldByReference<const HeldCopy>;

ServiceView viewOf(const cppmicroservices::ServiceReferenceU& reference, long bundleId, HeldIndex& held,
                   const FilterTable& filterTable) {
  ServiceView view;
  view.id = idOf(reference);
  view.bundle = bundleId;
  view.interfaces = detail::interfaceNames(reference);
  for (const auto& key : reference.GetPropertyKeys()) {
    view.properties.push_back({key, reference.GetProperty(key)});
  }
  for (const auto& user : reference.GetUsingBundles()) {
    view.usingBundles.push_back(user.GetBundleId());
  }
  held.forEach(reference, [&](const HeldCopy::const_iterator& entry) {
    if (entry->second.reference == reference) {
      view.heldAs.push_back(entry->first);
    }
  });
  std::sort(view.heldAs.begin(), view.heldAs.end());
  const Any ax = reference.GetProperty("ax");
  const Any absent;
  if (const Any* filters = detail::startupLoadFilters(ax, absent)) {
    view.startupLoad = explainFilter(*filters, filterTable);
  }
  return view;
}

bool isPrototypeScoped(const cppmicroservices::ServiceReferenceU& reference) {
  const Any scope = reference.GetProperty(cppmicroservices::Constants::SERVICE_SCOPE);
  return scope.Type() == typeid(std::string) &&
         cppmicroservices::ref_any_cast<std::string>(scope) == cppmicroservices::Constants::SCOPE_PROTOTYPE;
}

// Each bundle's services in use are the services that list it among their users, which the views
// already hold: asking every bundle instead walks every service once per bundle, on either
// framework. Only the objects a bundle holds of a prototype-scope service are not among that
// service's users, so where one is registered each bundle is asked.
void fillServicesInUse(Snapshot& snapshot, const std::vector<cppmicroservices::Bundle>& bundles,
                       bool anyPrototypeScoped) {
  if (anyPrototypeScoped) {
    for (std::size_t index = 0; index < bundles.size(); ++index) {
      auto& ids = snapshot.bundles[index].servicesInUse;
      ids = serviceIds(bundles[index].GetServicesInUse());
      std::sort(ids.begin(), ids.end());
    }
    return;
  }
  std::unordered_map<long, std::vector<long>*> inUse;
  for (auto& bundle : snapshot.bundles) {
    inUse.emplace(bundle.id, &bundle.servicesInUse);
  }
  for (const auto& service : snapshot.services) {
    for (const long user : service.usingBundles) {
      if (const auto found = inUse.find(user); found != inUse.end()) {
        found->second->push_back(service.id);
      }
    }
  }
}

} // namespace

// Only the container's own records are copied under its lock; the framework is read, and the
// filter lists judged, after it, as the framework changes without that lock anyway.
Snapshot takeSnapshot(const MicroServicesContainer& container, const FilterTable& filterTable) {
  using Access = detail::ContainerAccess;
  cppmicroservices::BundleContext context;
  Snapshot snapshot;
  HeldCopy heldCopy;
  NamesByLocation recorded;
  {
    const detail::ContainerLock lock(Access::mutex(container));
    context = Access::context(container);
    if (!context) {
      return snapshot;
    }
    const detail::ContainerState& state = Access::state(container);
    const auto& names = state.serviceNames();
    snapshot.rememberedServices.assign(names.begin(), names.end());
    heldCopy.reserve(state.held().size());
    for (const auto& [name, entry] : state.held()) {
      heldCopy.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                            std::forward_as_tuple(HeldReference{entry.reference}));
    }
    recorded = namesByLocation(state.bundles());
  }
  snapshot.containerBundle = context.GetBundle().GetBundleId();
  HeldIndex held(heldCopy);
  std::vector<cppmicroservices::Bundle> bundles = context.GetBundles();
  std::sort(bundles.begin(), bundles.end(),
            [](const auto& a, const auto& b) { return a.GetBundleId() < b.GetBundleId(); });
  bool anyPrototypeScoped = false;
  for (const auto& bundle : bundles) {
    snapshot.bundles.push_back(viewOf(bundle, recorded, filterTable));
    for (const auto& reference : bundle.GetRegisteredServices()) {
      snapshot.services.push_back(viewOf(reference, bundle.GetBundleId(), held, filterTable));
      anyPrototypeScoped = anyPrototypeScoped || isPrototypeScoped(reference);
    }
  }
  std::sort(snapshot.services.begin(), snapshot.services.end(),
            [](const ServiceView& a, const ServiceView& b) { return a.id < b.id; });
  fillServicesInUse(snapshot, bundles, anyPrototypeScoped);
  return snapshot;
}

} // namespace relay::us_container
