/*
 * Keeps a framework's listeners in three maps keyed by token id and delivers events to them.
 * Additions and removals change the maps under `mutex_`; a delivery copies the entries under that
 * lock, lets it go and then calls the listeners, which may therefore add or remove listeners
 * themselves. An entry taken out of its map lives on in such a copy, and its `removed` flag is
 * what the delivery checks before each call. Failures of service and bundle listeners become
 * framework events, where the chain ends.
 */
#include "service/service_listeners.h"

#include "bundle/bundle_private.h"
#include "service/service_registration_private.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleEvent.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/ServiceEvent.h>

#include <algorithm>
#include <exception>

namespace cppmicroservices {

namespace {

// Expects `mutex_` held. The entry goes only if its context is the one given, so one bundle
// context can't remove another's listener by passing its token. The flag is set before the erase,
// which invalidates `found`.
template <class Entry>
bool takeOut(std::map<ListenerTokenId, std::shared_ptr<Entry>>& entries, ListenerTokenId id,
             const BundleContextPrivate* context) {
  const auto found = entries.find(id);
  if (found == entries.end() || found->second->context.lock().get() != context) {
    return false;
  }
  found->second->removed = true;
  entries.erase(found);
  return true;
}

// Expects `mutex_` held. Entries whose context has already been destroyed go too, whichever
// context is ending.
template <class Entry>
void takeOutAll(std::map<ListenerTokenId, std::shared_ptr<Entry>>& entries,
                const BundleContextPrivate* context) {
  for (auto it = entries.begin(); it != entries.end();) {
    const auto owner = it->second->context.lock();
    if (!owner || owner.get() == context) {
      it->second->removed = true;
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

// Gives an invalid Bundle when the context or its bundle is already gone, so a failure can still
// be reported.
Bundle bundleOf(const std::shared_ptr<BundleContextPrivate>& context) {
  const auto bundle = context ? context->bundle.lock() : nullptr;
  return bundle ? MakeBundle(bundle) : Bundle();
}

} // namespace

// Called with `mutex_` held, as the counter is a plain integer. Ids start at 1 and are shared by
// the three maps, so an id names one listener at most.
ListenerToken ServiceListeners::nextToken() {
  return ListenerToken(++lastToken_);
}

// Takes `mutex_` itself, so the caller must not hold it: the mutex isn't recursive. The result is
// in ascending token id, which is the order of addition.
template <class Entry>
std::vector<std::shared_ptr<Entry>>
ServiceListeners::snapshot(const std::map<ListenerTokenId, std::shared_ptr<Entry>>& entries) const {
  std::vector<std::shared_ptr<Entry>> result;
  const std::lock_guard<std::mutex> lock(mutex_);
  result.reserve(entries.size());
  for (const auto& entry : entries) {
    result.push_back(entry.second);
  }
  return result;
}

ListenerToken ServiceListeners::addServiceListener(const std::shared_ptr<BundleContextPrivate>& context,
                                                   ServiceListener listener, const std::string& filter) {
  std::optional<detail::LdapFilter> parsed;
  if (!filter.empty()) {
    // Parsed before the lock is taken and a token drawn, so an invalid filter throws with nothing
    // changed.
    parsed = detail::LdapFilter::parse(filter);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  auto token = nextToken();
  auto entry = std::make_shared<ServiceEntry>(context, token.Id(), std::move(listener));
  entry->filter = std::move(parsed);
  service_.emplace(token.Id(), std::move(entry));
  return token;
}

ListenerToken ServiceListeners::addBundleListener(const std::shared_ptr<BundleContextPrivate>& context,
                                                  BundleListener listener) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto token = nextToken();
  bundle_.emplace(token.Id(), std::make_shared<BundleEntry>(context, token.Id(), std::move(listener)));
  return token;
}

ListenerToken ServiceListeners::addFrameworkListener(const std::shared_ptr<BundleContextPrivate>& context,
                                                     FrameworkListener listener) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto token = nextToken();
  framework_.emplace(token.Id(), std::make_shared<FrameworkEntry>(context, token.Id(), std::move(listener)));
  return token;
}

void ServiceListeners::removeListener(const std::shared_ptr<BundleContextPrivate>& context,
                                      ListenerToken token) {
  if (!token) {
    return;
  }
  const auto id = token.Id();
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!takeOut(framework_, id, context.get()) && !takeOut(bundle_, id, context.get())) {
    takeOut(service_, id, context.get());
  }
}

void ServiceListeners::removeAll(const std::shared_ptr<BundleContextPrivate>& context) {
  const std::lock_guard<std::mutex> lock(mutex_);
  takeOutAll(service_, context.get());
  takeOutAll(bundle_, context.get());
  takeOutAll(framework_, context.get());
}

ServiceListeners::Receivers
ServiceListeners::serviceReceivers(const ServiceRegistrationBasePrivate& registration) const {
  // Filters are matched outside the lock: matching takes the registration's own lock.
  auto receivers = snapshot(service_);
  // Newest first, the order the installed framework's set of service listeners comes out in.
  std::reverse(receivers.begin(), receivers.end());
  // An entry without a filter stays. With tokens 1, 4 and 7 and a filter on 4 that doesn't match,
  // the result is 7, 1.
  receivers.erase(std::remove_if(receivers.begin(), receivers.end(),
                                 [&registration](const std::shared_ptr<ServiceEntry>& entry) {
                                   return entry->filter && !registration.matches(*entry->filter);
                                 }),
                  receivers.end());
  return receivers;
}

void ServiceListeners::serviceChanged(const Receivers& receivers, const ServiceEvent& event,
                                      const Receivers& skip) {
  for (const auto& entry : receivers) {
    // `removed` is read afresh for each entry, as a listener called earlier in this loop may have
    // taken this one out.
    if (entry->removed || std::find(skip.begin(), skip.end(), entry) != skip.end()) {
      continue;
    }
    try {
      entry->listener(event);
    } catch (...) {
      // The weak context may have expired; the message then carries an empty bundle name.
      const auto context = entry->context.lock();
      const auto bundle = bundleOf(context);
      reportFailure(context, "Service listener in " + (bundle ? bundle.GetSymbolicName() : std::string()) +
                                 " threw an exception!");
    }
  }
}

void ServiceListeners::bundleChanged(const BundleEvent& event) {
  for (const auto& entry : snapshot(bundle_)) {
    if (entry->removed) {
      continue;
    }
    try {
      entry->listener(event);
    } catch (...) {
      reportFailure(entry->context.lock(), "Bundle listener threw an exception");
    }
  }
}

void ServiceListeners::frameworkEvent(const FrameworkEvent& event) {
  for (const auto& entry : snapshot(framework_)) {
    if (entry->removed) {
      continue;
    }
    try {
      entry->listener(event);
    } catch (...) {
      // Reporting it as another framework event could loop for ever.
    }
  }
}

// Must be called from a catch block, since std::current_exception() picks up the exception being
// handled there.
void ServiceListeners::reportFailure(const std::shared_ptr<BundleContextPrivate>& context,
                                     const std::string& message) {
  frameworkEvent(
      FrameworkEvent(FrameworkEvent::FRAMEWORK_ERROR, bundleOf(context), message, std::current_exception()));
}

} // namespace cppmicroservices
