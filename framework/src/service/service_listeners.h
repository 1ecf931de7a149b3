#pragma once

#include "ldap/ldap_filter.h"

#include <cppmicroservices/ListenerFunctors.h>
#include <cppmicroservices/ListenerToken.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cppmicroservices {

class BundleContextPrivate;
class BundleEvent;
class FrameworkEvent;
class ServiceEvent;
class ServiceRegistrationBasePrivate;

/// One listener added through a bundle context. `removed` is set when it is taken out, so that a
/// delivery already under way skips it from then on.
template <class Listener> struct ListenerEntry {
  ListenerEntry(const std::shared_ptr<BundleContextPrivate>& owner, ListenerTokenId token, Listener function)
      : context(owner), id(token), listener(std::move(function)) {}

  const std::weak_ptr<BundleContextPrivate> context;
  const ListenerTokenId id;
  const Listener listener;
  std::optional<detail::LdapFilter> filter;
  std::atomic<bool> removed{false};
};

/// A framework's service, bundle and framework listeners. Events go out on the calling thread, to
/// the listeners of the moment (service listeners newest first, the others oldest first), with no
/// lock held; a listener added during a delivery hears from the next event on, one removed during
/// it hears no more.
class ServiceListeners {
public:
  using ServiceEntry = ListenerEntry<ServiceListener>;
  using Receivers = std::vector<std::shared_ptr<ServiceEntry>>;

  /// Throws std::invalid_argument for an invalid filter.
  ListenerToken addServiceListener(const std::shared_ptr<BundleContextPrivate>& context,
                                   ServiceListener listener, const std::string& filter);
  ListenerToken addBundleListener(const std::shared_ptr<BundleContextPrivate>& context,
                                  BundleListener listener);
  ListenerToken addFrameworkListener(const std::shared_ptr<BundleContextPrivate>& context,
                                     FrameworkListener listener);
  /// Takes out the listener of `token` if `context` added it; anything else is ignored.
  void removeListener(const std::shared_ptr<BundleContextPrivate>& context, ListenerToken token);
  /// Takes out every listener of a context that is ending.
  void removeAll(const std::shared_ptr<BundleContextPrivate>& context);

  /// The service listeners whose filter the service's current properties match.
  Receivers serviceReceivers(const ServiceRegistrationBasePrivate& registration) const;
  /// Delivers to `receivers` except those in `skip`. A listener that throws is reported as a
  /// FRAMEWORK_ERROR naming its bundle, and the others still hear the event.
  void serviceChanged(const Receivers& receivers, const ServiceEvent& event, const Receivers& skip = {});
  void bundleChanged(const BundleEvent& event);
  /// A framework listener that throws is ignored, so that errors do not beget errors.
  void frameworkEvent(const FrameworkEvent& event);

private:
  using BundleEntry = ListenerEntry<BundleListener>;
  using FrameworkEntry = ListenerEntry<FrameworkListener>;

  ListenerToken nextToken();
  template <class Entry>
  std::vector<std::shared_ptr<Entry>>
  snapshot(const std::map<ListenerTokenId, std::shared_ptr<Entry>>& entries) const;
  void reportFailure(const std::shared_ptr<BundleContextPrivate>& context, const std::string& message);

  mutable std::mutex mutex_;
  ListenerTokenId lastToken_ = 0;
  std::map<ListenerTokenId, std::shared_ptr<ServiceEntry>> service_;
  std::map<ListenerTokenId, std::shared_ptr<BundleEntry>> bundle_;
  std::map<ListenerTokenId, std::shared_ptr<FrameworkEntry>> framework_;
};

} // namespace cppmicroservices
