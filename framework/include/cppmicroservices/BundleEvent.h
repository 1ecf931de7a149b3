#pragma once

#include "cppmicroservices/FrameworkExport.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace cppmicroservices {

class Bundle;
struct BundleEventData;

/// A step in a bundle's lifecycle, delivered to bundle listeners on the thread that took it.
class US_Framework_EXPORT BundleEvent {
public:
  enum Type : uint32_t {
    BUNDLE_INSTALLED = 0x00000001,
    BUNDLE_STARTED = 0x00000002,
    BUNDLE_STOPPED = 0x00000004,
    BUNDLE_UPDATED = 0x00000008,
    BUNDLE_UNINSTALLED = 0x00000010,
    BUNDLE_RESOLVED = 0x00000020,
    BUNDLE_UNRESOLVED = 0x00000040,
    BUNDLE_STARTING = 0x00000080,
    BUNDLE_STOPPING = 0x00000100,
    BUNDLE_LAZY_ACTIVATION = 0x00000200
  };

  BundleEvent();
  /// Throw std::invalid_argument for an invalid bundle or origin.
  BundleEvent(Type type, const Bundle& bundle);
  BundleEvent(Type type, const Bundle& bundle, const Bundle& origin);

  explicit operator bool() const;
  Bundle GetBundle() const;
  Type GetType() const;
  /// The bundle whose context installed the bundle, for BUNDLE_INSTALLED; else the bundle itself.
  Bundle GetOrigin() const;

  bool operator==(const BundleEvent& evt) const;

private:
  std::shared_ptr<BundleEventData> d;
};

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, BundleEvent::Type eventType);
US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const BundleEvent& event);

} // namespace cppmicroservices
