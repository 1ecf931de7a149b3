#include "bundle/bundle_private.h"
#include "bundle/bundle_resource_data.h"
#include "bundle/embedded_manifest.h"
#include "core/core_bundle_context.h"
#include "util/case_folding.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleResource.h>
#include <cppmicroservices/ServiceReference.h>

#include <stdexcept>

namespace cppmicroservices {

namespace {

const BundlePrivate& valid(const std::shared_ptr<BundlePrivate>& d) {
  if (!d) {
    throw std::invalid_argument("invalid bundle");
  }
  return *d;
}

std::shared_ptr<CoreBundleContext> coreOf(const std::shared_ptr<BundlePrivate>& d) {
  valid(d);
  auto core = d->core.lock();
  if (!core) {
    throw std::runtime_error("The framework of " + describe(*d) + " no longer exists");
  }
  return core;
}

// The service listings of an uninstalled bundle are refused.
const std::shared_ptr<BundlePrivate>& listable(const std::shared_ptr<BundlePrivate>& d) {
  if (valid(d).state == Bundle::STATE_UNINSTALLED) {
    throw std::logic_error(describe(*d) + " is in UNINSTALLED state");
  }
  return d;
}

std::vector<ServiceReferenceU> referencesOf(const std::vector<ServiceRegistry::Registration>& registrations) {
  std::vector<ServiceReferenceU> references;
  references.reserve(registrations.size());
  for (const auto& registration : registrations) {
    references.emplace_back(MakeServiceReference(registration, registration->defaultInterfaceId()));
  }
  return references;
}

} // namespace

Bundle::Bundle() = default;
Bundle::Bundle(const Bundle&) = default;
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(const Bundle&) = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;
Bundle::~Bundle() = default;

Bundle::Bundle(const std::shared_ptr<BundlePrivate>& bundle)
    : d(bundle), c(bundle ? bundle->core.lock() : nullptr) {}

bool Bundle::operator==(const Bundle& rhs) const {
  return d == rhs.d;
}
bool Bundle::operator!=(const Bundle& rhs) const {
  return !(*this == rhs);
}
// An invalid bundle orders after every valid one.
bool Bundle::operator<(const Bundle& rhs) const {
  if (!d || !rhs.d) {
    return d && !rhs.d;
  }
  return d->id < rhs.d->id;
}
Bundle::operator bool() const {
  return d != nullptr;
}
Bundle& Bundle::operator=(std::nullptr_t) {
  d.reset();
  c.reset();
  return *this;
}

Bundle::State Bundle::GetState() const {
  return valid(d).state;
}

BundleContext Bundle::GetBundleContext() const {
  const auto core = coreOf(d);
  const auto context = core->contextOf(*d);
  return context ? MakeBundleContext(context) : BundleContext();
}

long Bundle::GetBundleId() const {
  return valid(d).id;
}
std::string Bundle::GetLocation() const {
  return valid(d).location;
}
std::string Bundle::GetSymbolicName() const {
  return valid(d).symbolicName;
}
BundleVersion Bundle::GetVersion() const {
  return valid(d).version;
}
const AnyMap& Bundle::GetHeaders() const {
  return valid(d).headers;
}

std::map<std::string, Any> Bundle::GetProperties() const {
  const auto& headers = valid(d).headers;
  return std::map<std::string, Any>(headers.begin(), headers.end());
}

Any Bundle::GetProperty(const std::string& key) const {
  const auto& headers = valid(d).headers;
  const auto found = detail::findIgnoreCase(headers, key);
  return found != headers.end() ? found->second : Any();
}

std::vector<std::string> Bundle::GetPropertyKeys() const {
  std::vector<std::string> keys;
  for (const auto& entry : valid(d).headers) {
    keys.push_back(entry.first);
  }
  return keys;
}

Bundle::TimeStamp Bundle::GetLastModified() const {
  return valid(d).lastModified;
}

std::vector<ServiceReferenceU> Bundle::GetRegisteredServices() const {
  return referencesOf(coreOf(listable(d))->services.registeredBy(d->id));
}

std::vector<ServiceReferenceU> Bundle::GetServicesInUse() const {
  return referencesOf(coreOf(listable(d))->services.usedBy(d->id));
}

BundleResource Bundle::GetResource(const std::string& path) const {
  const std::string key = !path.empty() && path.front() == '/' ? path.substr(1) : path;
  const auto embedded = detail::readEmbeddedBundle(valid(d).location);
  if (!embedded) {
    return {};
  }
  const auto found = embedded->resources.find(key);
  if (found == embedded->resources.end()) {
    return {};
  }
  return BundleResource(
      std::make_shared<const BundleResource::Data>(BundleResource::Data{key, found->second}));
}

void Bundle::Start(uint32_t) {
  Start();
}
void Bundle::Stop(uint32_t) {
  Stop();
}

void Bundle::Start() {
  const auto core = coreOf(d);
  if (d == core->systemBundle()) {
    core->startFramework();
  } else {
    core->start(d);
  }
}

void Bundle::Stop() {
  const auto core = coreOf(d);
  if (d == core->systemBundle()) {
    core->stopFramework();
  } else {
    core->stop(d);
  }
}

void Bundle::Uninstall() {
  coreOf(d)->uninstall(d);
}

std::ostream& operator<<(std::ostream& os, const Bundle& bundle) {
  return os << "Bundle[id=" << bundle.GetBundleId() << ", loc=" << bundle.GetLocation()
            << ", name=" << bundle.GetSymbolicName() << ", state=" << bundle.GetState() << "]";
}

std::ostream& operator<<(std::ostream& os, Bundle::State state) {
  switch (state) {
  case Bundle::STATE_UNINSTALLED:
    return os << "UNINSTALLED";
  case Bundle::STATE_INSTALLED:
    return os << "INSTALLED";
  case Bundle::STATE_RESOLVED:
    return os << "RESOLVED";
  case Bundle::STATE_STARTING:
    return os << "STARTING";
  case Bundle::STATE_STOPPING:
    return os << "STOPPING";
  case Bundle::STATE_ACTIVE:
    return os << "ACTIVE";
  }
  return os;
}

} // namespace cppmicroservices
