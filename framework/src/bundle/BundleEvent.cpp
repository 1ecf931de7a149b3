/*
 * Implements the value that tells bundle listeners what happened to which bundle. A real event
 * holds its type, bundle and origin in one constant record that copies of the event share, and
 * both bundles are checked before the record is made. A default-constructed event has no record,
 * and its getters then answer with fallback values instead of throwing.
 */
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleEvent.h>

#include <stdexcept>

namespace cppmicroservices {

struct BundleEventData {
  const BundleEvent::Type type;
  const Bundle bundle;
  const Bundle origin;
};

BundleEvent::BundleEvent() = default;

BundleEvent::BundleEvent(Type type, const Bundle& bundle) : BundleEvent(type, bundle, bundle) {}

BundleEvent::BundleEvent(Type type, const Bundle& bundle, const Bundle& origin) {
  if (!bundle) {
    throw std::invalid_argument("invalid bundle");
  }
  if (!origin) {
    throw std::invalid_argument("invalid origin");
  }
  // The struct has no constructor, so it is built with braces and then copied into the shared
  // storage.
  d = std::make_shared<BundleEventData>(BundleEventData{type, bundle, origin});
}

BundleEvent::operator bool() const {
  return d != nullptr;
}

Bundle BundleEvent::GetBundle() const {
  return d ? d->bundle : Bundle();
}

BundleEvent::Type BundleEvent::GetType() const {
  // An empty event reports BUNDLE_UNINSTALLED as well, so test the event itself before relying on
  // its type.
  return d ? d->type : BUNDLE_UNINSTALLED;
}

Bundle BundleEvent::GetOrigin() const {
  return d ? d->origin : Bundle();
}

bool BundleEvent::operator==(const BundleEvent& evt) const {
  // Compares contents, so separately built events can be equal. Two empty events are equal; an
  // empty and a real one are not, since a real one has a valid bundle.
  return GetType() == evt.GetType() && GetBundle() == evt.GetBundle() && GetOrigin() == evt.GetOrigin();
}

std::ostream& operator<<(std::ostream& os, BundleEvent::Type eventType) {
  switch (eventType) {
  case BundleEvent::BUNDLE_STARTED:
    return os << "STARTED";
  case BundleEvent::BUNDLE_STOPPED:
    return os << "STOPPED";
  case BundleEvent::BUNDLE_STARTING:
    return os << "STARTING";
  case BundleEvent::BUNDLE_STOPPING:
    return os << "STOPPING";
  case BundleEvent::BUNDLE_INSTALLED:
    return os << "INSTALLED";
  case BundleEvent::BUNDLE_UNINSTALLED:
    return os << "UNINSTALLED";
  case BundleEvent::BUNDLE_RESOLVED:
    return os << "RESOLVED";
  case BundleEvent::BUNDLE_UNRESOLVED:
    return os << "UNRESOLVED";
  case BundleEvent::BUNDLE_LAZY_ACTIVATION:
    return os << "LAZY_ACTIVATION";
  case BundleEvent::BUNDLE_UPDATED:
    // The installed framework has no name for it either.
    break;
  }
  return os << "Unknown bundle event type (" << static_cast<int>(eventType) << ")";
}

std::ostream& operator<<(std::ostream& os, const BundleEvent& event) {
  // Checked first because the getters of the invalid bundle in an empty event would throw.
  if (!event) {
    return os << "NONE";
  }
  const auto bundle = event.GetBundle();
  return os << event.GetType() << " #" << bundle.GetBundleId() << " (" << bundle.GetSymbolicName() << " at "
            << bundle.GetLocation() << ")";
}

} // namespace cppmicroservices
