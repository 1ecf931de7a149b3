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
#include <cctype>
#include <cstddef>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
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
  // The type is checked first because ref_any_cast throws on a mismatch. An id that is missing or
  // is not exactly a long gives -1.
  return id.Type() == typeid(long) ? cppmicroservices::ref_any_cast<long>(id) : -1;
}

std::vector<long> serviceIds(const std::vector<cppmicroservices::ServiceReferenceU>& references) {
  std::vector<long> ids;
  for (const auto& reference : references) {
    ids.push_back(idOf(reference));
  }
  return ids;
}

using NamesByLocation = std::unordered_map<std::string, std::vector<std::string>>;

// Turns name to location into location to names, as several names may share one location: a and b
// both at /x give /x with two names. Their order follows the unordered map, so viewOf sorts them.
NamesByLocation namesByLocation(const std::unordered_map<std::string, std::string>& recorded) {
  NamesByLocation names;
  for (const auto& [name, location] : recorded) {
    names[location].push_back(name);
  }
  return names;
}

// Whether two values are of the same types throughout, with the same members in the same order
// and equal leaves (strings, booleans, integers), so that the filter walk takes the same steps
// over both. Values of any other kind are never the same.
bool sameValue(const Any& left, const Any& right) {
  const std::type_info& type = left.Type();
  if (type != right.Type()) {
    return false;
  }
  if (left.Empty()) {
    return true;
  }
  if (type == typeid(std::string)) {
    return cppmicroservices::ref_any_cast<std::string>(left) ==
           cppmicroservices::ref_any_cast<std::string>(right);
  }
  if (type == typeid(std::vector<Any>)) {
    const auto& a = cppmicroservices::ref_any_cast<std::vector<Any>>(left);
    const auto& b = cppmicroservices::ref_any_cast<std::vector<Any>>(right);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameValue);
  }
  if (type == typeid(cppmicroservices::AnyMap)) {
    const auto& a = cppmicroservices::ref_any_cast<cppmicroservices::AnyMap>(left);
    const auto& b = cppmicroservices::ref_any_cast<cppmicroservices::AnyMap>(right);
    if (a.GetType() != b.GetType() || a.size() != b.size()) {
      return false;
    }
    auto other = b.begin();
    for (auto member = a.begin(); member != a.end(); ++member, ++other) {
      if (member->first != other->first || !sameValue(member->second, other->second)) {
        return false;
      }
    }
    return true;
  }
  if (type == typeid(bool)) {
    return cppmicroservices::ref_any_cast<bool>(left) == cppmicroservices::ref_any_cast<bool>(right);
  }
  if (type == typeid(int)) {
    return cppmicroservices::ref_any_cast<int>(left) == cppmicroservices::ref_any_cast<int>(right);
  }
  if (type == typeid(long)) {
    return cppmicroservices::ref_any_cast<long>(left) == cppmicroservices::ref_any_cast<long>(right);
  }
  return false;
}

// Services registered alike carry the same filter lists: each list is judged once while the
// lists repeat, and the explanation copied.
class Explainer {
public:
  explicit Explainer(const FilterTable& filterTable) : m_filterTable(filterTable) {}

  const FilterExplanation& operator()(const Any& filters) {
    if (!m_explained || !sameValue(filters, m_filters)) {
      m_explanation = explainFilter(filters, m_filterTable);
      m_filters = filters;
      m_explained = true;
    }
    return m_explanation;
  }

private:
  const FilterTable& m_filterTable;
  Any m_filters;
  FilterExplanation m_explanation;
  bool m_explained = false;
};

BundleView viewOf(const cppmicroservices::Bundle& bundle, const NamesByLocation& recorded,
                  Explainer& explain) {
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
  const Any absent;
  view.filters = manifest::filters(headers, absent);
  view.filter = explain(view.filters);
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

// A property among those read, found as the framework finds it: without letter case.
const Any* propertyAt(const std::vector<PropertyView>& properties, std::string_view key) {
  // Keys are mostly written as the framework's constants are.
  for (const auto& property : properties) {
    if (property.key == key) {
      return &property.value;
    }
  }
  const auto sameKey = [key](const std::string& other) {
    return other.size() == key.size() &&
           std::equal(other.begin(), other.end(), key.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (const auto& property : properties) {
    if (sameKey(property.key)) {
      return &property.value;
    }
  }
  return nullptr;
}

// Each property is read once; the id, the interfaces and the "ax" map are taken from those copies.
ServiceView viewOf(const cppmicroservices::ServiceReferenceU& reference, long bundleId, HeldIndex& held,
                   Explainer& explain) {
  ServiceView view;
  view.bundle = bundleId;
  auto keys = reference.GetPropertyKeys();
  view.properties.reserve(keys.size());
  for (auto& key : keys) {
    Any value = reference.GetProperty(key);
    view.properties.push_back({std::move(key), std::move(value)});
  }
  const Any* id = propertyAt(view.properties, cppmicroservices::Constants::SERVICE_ID);
  view.id = id != nullptr && id->Type() == typeid(long) ? cppmicroservices::ref_any_cast<long>(*id) : -1;
  if (const Any* interfaces = propertyAt(view.properties, cppmicroservices::Constants::OBJECTCLASS)) {
    view.interfaces = detail::interfaceNames(*interfaces);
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
  const Any absent;
  const Any* ax = propertyAt(view.properties, "ax");
  if (const Any* filters = detail::startupLoadFilters(ax != nullptr ? *ax : absent, absent)) {
    view.startupLoad = explain(*filters);
  }
  return view;
}

bool isPrototypeScoped(const ServiceView& service) {
  const Any* scope = propertyAt(service.properties, cppmicroservices::Constants::SERVICE_SCOPE);
  return scope != nullptr && scope->Type() == typeid(std::string) &&
         cppmicroservices::ref_any_cast<std::string>(*scope) == cppmicroservices::Constants::SCOPE_PROTOTYPE;
}

// Each bundle's services in use are the services that list it among their users, which the views
// already hold: asking every bundle instead walks every service once per bundle, on either
// framework. Only the objects a bundle holds of a prototype-scope service are not among that
// service's users, so where one is registered each bundle is asked.
void fillServicesInUse(Snapshot& snapshot, const std::vector<cppmicroservices::Bundle>& bundles,
                       bool anyPrototypeScoped) {
  if (anyPrototypeScoped) {
    // The index pairs a bundle with its view, which holds because takeSnapshot adds one view per
    // bundle in the sorted order.
    for (std::size_t index = 0; index < bundles.size(); ++index) {
      auto& ids = snapshot.bundles[index].servicesInUse;
      ids = serviceIds(bundles[index].GetServicesInUse());
      std::sort(ids.begin(), ids.end());
    }
    return;
  }
  // Points into the views' own lists, so snapshot.bundles must not grow or be reordered while this
  // map is in use.
  std::unordered_map<long, std::vector<long>*> inUse;
  for (auto& bundle : snapshot.bundles) {
    inUse.emplace(bundle.id, &bundle.servicesInUse);
  }
  for (const auto& service : snapshot.services) {
    for (const long user : service.usingBundles) {
      // A user without a view in this snapshot is passed over.
      if (const auto found = inUse.find(user); found != inUse.end()) {
        // Services come in id order, so the lists end up sorted without a sort of their own. If
        // service 3 is used by bundles 1 and 4, and service 7 by bundle 4, bundle 1 gets 3 and
        // bundle 4 gets 3 and 7.
        found->second->push_back(service.id);
      }
    }
  }
}

// Sorted through their ids, each read once, so that each element moves once rather than at every
// swap of the sort.
template <class Element, class IdOf> void sortById(std::vector<Element>& elements, IdOf idOf) {
  std::vector<std::pair<long, std::size_t>> order;
  order.reserve(elements.size());
  for (std::size_t index = 0; index < elements.size(); ++index) {
    order.emplace_back(idOf(elements[index]), index);
  }
  if (std::is_sorted(order.begin(), order.end())) {
    return;
  }
  std::sort(order.begin(), order.end());
  std::vector<Element> sorted;
  sorted.reserve(elements.size());
  for (const auto& [id, index] : order) {
    sorted.push_back(std::move(elements[index]));
  }
  elements.swap(sorted);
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
  sortById(bundles, [](const cppmicroservices::Bundle& bundle) { return bundle.GetBundleId(); });
  bool anyPrototypeScoped = false;
  Explainer explainBundle(filterTable);
  Explainer explainService(filterTable);
  snapshot.bundles.reserve(bundles.size());
  for (const auto& bundle : bundles) {
    snapshot.bundles.push_back(viewOf(bundle, recorded, explainBundle));
    for (const auto& reference : bundle.GetRegisteredServices()) {
      snapshot.services.push_back(viewOf(reference, bundle.GetBundleId(), held, explainService));
      anyPrototypeScoped = anyPrototypeScoped || isPrototypeScoped(snapshot.services.back());
    }
  }
  sortById(snapshot.services, [](const ServiceView& service) { return service.id; });
  fillServicesInUse(snapshot, bundles, anyPrototypeScoped);
  return snapshot;
}

} // namespace relay::us_container
