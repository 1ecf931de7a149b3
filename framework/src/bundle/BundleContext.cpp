#include "bundle/bundle_private.h"
#include "core/core_bundle_context.h"
#include "service/service_hooks.h"
#include "util/interface_names.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/GetBundleContext.h>
#include <cppmicroservices/IllegalStateException.h>

#include <stdexcept>

namespace cppmicroservices {

namespace {

// Holding both as shared pointers keeps the bundle and the framework alive until the caller's use
// of them ends.
struct Active {
  std::shared_ptr<BundlePrivate> bundle;
  std::shared_ptr<CoreBundleContext> core;
};

// The context's bundle and framework, or IllegalStateException when the context is not valid.
Active active(const std::shared_ptr<BundleContextPrivate>& d) {
  // The valid flag alone is not enough: the bundle and its core are weak links, so either may be
  // gone while the context object still exists.
  if (d && d->valid) {
    auto bundle = d->bundle.lock();
    auto core = bundle ? bundle->core.lock() : nullptr;
    if (core) {
      return {std::move(bundle), std::move(core)};
    }
  }
  throw IllegalStateException("The bundle context is no longer valid");
}

std::vector<Bundle> handles(const std::vector<std::shared_ptr<BundlePrivate>>& bundles) {
  std::vector<Bundle> result;
  result.reserve(bundles.size());
  for (const auto& bundle : bundles) {
    result.push_back(MakeBundle(bundle));
  }
  return result;
}

} // namespace

BundleContext detail::MakeBundleContext(const std::shared_ptr<BundleContextPrivate>& d) {
  return cppmicroservices::MakeBundleContext(d);
}

BundleContext::BundleContext() = default;

BundleContext::BundleContext(std::shared_ptr<BundleContextPrivate> ctx) : d(std::move(ctx)) {
  if (d) {
    // A context whose bundle or core is gone can still be constructed without an exception; active
    // refuses it when it is used.
    if (const auto bundle = d->bundle.lock()) {
      c = bundle->core.lock();
    }
  }
}

bool BundleContext::operator==(const BundleContext& rhs) const {
  return d == rhs.d;
}
bool BundleContext::operator!=(const BundleContext& rhs) const {
  return d != rhs.d;
}
bool BundleContext::operator<(const BundleContext& rhs) const {
  // Orders by address, which suits sorted containers but says nothing about bundle ids or age.
  return d < rhs.d;
}
BundleContext::operator bool() const {
  return d && d->valid;
}
BundleContext& BundleContext::operator=(std::nullptr_t) {
  d.reset();
  c.reset();
  return *this;
}

Bundle BundleContext::GetBundle() const {
  return MakeBundle(active(d).bundle);
}

Bundle BundleContext::GetBundle(long id) const {
  return MakeBundle(active(d).core->bundle(id));
}

std::vector<Bundle> BundleContext::GetBundles(const std::string& location) const {
  return handles(active(d).core->bundles(location));
}

std::vector<Bundle> BundleContext::GetBundles() const {
  return handles(active(d).core->bundles());
}

ServiceRegistrationU BundleContext::RegisterService(const InterfaceMapConstPtr& service,
                                                    const ServiceProperties& properties) {
  return RegisterServiceInOrder(service, {}, properties);
}

ServiceRegistrationU BundleContext::RegisterServiceInOrder(const InterfaceMapConstPtr& service,
                                                           const std::vector<std::string>& interfaceNames,
                                                           const ServiceProperties& properties) {
  const auto [bundle, core] = active(d);
  return MakeServiceRegistration(core->services.add(core, bundle, service, interfaceNames, properties));
}

std::vector<ServiceReferenceU> BundleContext::GetServiceReferences(const std::string& clazz,
                                                                   const std::string& filter) {
  const auto core = active(d).core;
  const std::string name = detail::withoutLeadingColons(clazz);
  const auto registrations = core->services.find(name, filter);
  std::vector<ServiceReferenceBase> found;
  found.reserve(registrations.size());
  for (const auto& registration : registrations) {
    found.push_back(
        MakeServiceReference(registration, name.empty() ? registration->defaultInterfaceId() : name));
  }
  if (!found.empty()) {
    ServiceHooks::filterFound(*core, *this, name, filter, found);
  }
  return std::vector<ServiceReferenceU>(found.begin(), found.end());
}

ServiceReferenceU BundleContext::GetServiceReference(const std::string& clazz) {
  const auto references = GetServiceReferences(clazz);
  // Takes the first match, so which service wins rests on the order of the list above. No match
  // gives an invalid reference, not an exception.
  return references.empty() ? ServiceReferenceU() : references.front();
}

// The reference is checked before the context, and an unregistered one is refused in the same
// words as a default-constructed one, as with the installed framework: on a context that is no
// longer valid, a reference that went with it is the fault named.
InterfaceMapConstPtr BundleContext::GetService(const ServiceReferenceU& reference) {
  const auto registration = GetPrivate(reference);
  if (!registration || !registration->isRegistered()) {
    throw std::invalid_argument(detail::invalidReferenceForGetService);
  }
  const auto user = active(d).bundle;
  return registration->obtain(user);
}

std::shared_ptr<void> BundleContext::GetService(const ServiceReferenceBase& reference) {
  const auto services = GetService(ServiceReferenceU(reference));
  const auto& interfaceId = reference.GetInterfaceId();
  if (!services) {
    return std::shared_ptr<void>(services, nullptr);
  }
  const auto found = interfaceId.empty() ? services->begin() : services->find(interfaceId);
  // The aliasing constructor points at one service object but shares ownership of the whole
  // interface map, so the map lives as long as the caller keeps the result. If the id is missing
  // from the map, or the map is empty, the pointer is null.
  return std::shared_ptr<void>(services, found != services->end() ? found->second.get() : nullptr);
}

ListenerToken BundleContext::AddServiceListener(const ServiceListener& listener, const std::string& filter) {
  return active(d).core->listeners.addServiceListener(d, listener, filter);
}

ListenerToken BundleContext::AddBundleListener(const BundleListener& listener) {
  return active(d).core->listeners.addBundleListener(d, listener);
}

ListenerToken BundleContext::AddFrameworkListener(const FrameworkListener& listener) {
  return active(d).core->listeners.addFrameworkListener(d, listener);
}

void BundleContext::RemoveListener(ListenerToken token) {
  active(d).core->listeners.removeListener(d, std::move(token));
}

std::vector<Bundle> BundleContext::InstallBundles(const std::string& location, const AnyMap& bundleManifest) {
  // Yields one bundle per call; for a location that is already installed it is the existing one.
  return {MakeBundle(active(d).core->install(location, bundleManifest))};
}

} // namespace cppmicroservices
