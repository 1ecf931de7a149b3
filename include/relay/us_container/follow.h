#pragma once

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/events.h>
#include <relay/us_container/export.h>

#include <functional>
#include <memory>

namespace relay::us_container {

/// Makes a container's holdings follow the framework for as long as it lives. Without one, the
/// container holds what its calls obtained and nothing else, as it always has.
///
/// While it lives, a framework service listener keeps the container's holdings current:
/// - each remembered name (an interface name or an LDAP filter that loadService was given) holds
///   each new registration that it matches as it arrives, and a registration changed so that the
///   name now matches it;
/// - each held service is let go as it leaves: when it is unregistering (before the framework
///   takes it back), or under a name that no longer matches it after a change of its properties;
/// - a name given to loadService that matches nothing yet is remembered, so that a later
///   registration is held under it;
/// - what loadAllServices and the filtered loadServices hold is remembered by the provider
///   bundle's component name, the service's interfaces and the "component.name" property that
///   Declarative Services sets, so that a successor registered with a new service id (a component
///   re-registered after its configuration or its references changed, a restarted bundle's
///   service) is held again, under its own "(service.id=N)", judged again by the filter table of
///   the filtered load.
/// Every such change is one turn of the container's serial path: a registration that arrives
/// inside bundle code the container runs (a start, a stop, a service factory) is held once that
/// call is done; one that leaves there is let go at once. A registration arriving or leaving on
/// another thread waits its turn, or is queued while the path's holder runs bundle code.
///
/// `onEvent` (and each observer) is told of each service let go (WatchEvent::Kind::serviceLeft)
/// and held (WatchEvent::Kind::serviceHeld), each also one record of the container's channel. It
/// is called on the thread that made the change, possibly on the container's serial path, never
/// under its record lock; it must not wait for another thread that calls the container. What it
/// throws is logged and dropped.
///
/// One at a time per container: a second one throws std::logic_error. Destroy it before its
/// container, and never from inside a call of that container.
class RELAY_US_CONTAINER_EXPORT FollowRegistrations {
public:
  explicit FollowRegistrations(MicroServicesContainer& container,
                               std::function<void(const WatchEvent&)> onEvent = {});
  /// Stops following; what is held stays held, what is remembered stays remembered. Waits for a
  /// listener call under way on another thread.
  ~FollowRegistrations();

  FollowRegistrations(const FollowRegistrations&) = delete;
  FollowRegistrations& operator=(const FollowRegistrations&) = delete;
  FollowRegistrations(FollowRegistrations&&) = delete;
  FollowRegistrations& operator=(FollowRegistrations&&) = delete;

  /// Calls `observer` for each later event right after onEvent, under onEvent's rules, until the
  /// returned handle goes (for a second party, such as a console).
  std::shared_ptr<void> observe(std::function<void(const WatchEvent&)> observer);

private:
  class Impl;
  std::shared_ptr<Impl> m_impl;
};

} // namespace relay::us_container
