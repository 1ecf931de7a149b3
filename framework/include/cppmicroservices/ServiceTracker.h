#pragma once

#include "cppmicroservices/BundleContext.h"
#include "cppmicroservices/Constants.h"
#include "cppmicroservices/LDAPFilter.h"
#include "cppmicroservices/ListenerToken.h"
#include "cppmicroservices/ServiceEvent.h"
#include "cppmicroservices/ServiceException.h"
#include "cppmicroservices/ServiceReference.h"
#include "cppmicroservices/ServiceTrackerCustomizer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cppmicroservices {

namespace detail {

/// What one opening of a tracker tracks. Its mutex is never held while a customizer runs.
template <class S, class Param> struct TrackedServices {
  struct Entry {
    ServiceReference<S> reference;
    std::shared_ptr<Param> object;
  };

  explicit TrackedServices(detail::ServiceTrackerCallbacks<S, Param>* callbacks) : customizer(callbacks) {}

  detail::ServiceTrackerCallbacks<S, Param>* const customizer;
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  // The threads delivering an event to the customizer; closing waits for the others, so that no
  // customizer call outlives Close.
  std::multiset<std::thread::id> delivering;
  int trackingCount = 0;
  // By service id.
  std::map<long, Entry> tracked;
  // Services whose AddingService is running; an id taken out meanwhile was withdrawn.
  std::set<long> adding;
};

inline long serviceIdOf(const ServiceReferenceBase& reference) {
  return any_cast<long>(reference.GetProperty(Constants::SERVICE_ID));
}

inline int rankingOf(const ServiceReferenceBase& reference) {
  const Any ranking = reference.GetProperty(Constants::SERVICE_RANKING);
  return ranking.Type() == typeid(int) ? any_cast<int>(ranking) : 0;
}

} // namespace detail

/// Tracks the services of interface S that match a class name, a filter or one reference, from
/// Open to Close, and hands out an object of type T for each (the service itself unless a
/// customizer says otherwise). Events reach it on the thread that caused them; the customizer is
/// called with no lock of the tracker held.
template <class S, class T = S> class ServiceTracker : protected ServiceTrackerCustomizer<S, T> {
public:
  using TrackedParamType = typename ServiceTrackerCustomizer<S, T>::TrackedParamType;
  using TrackingMap = std::unordered_map<ServiceReference<S>, std::shared_ptr<TrackedParamType>>;

  ~ServiceTracker() override {
    try {
      Close();
    } catch (...) {
      // A tracker going away must not throw.
    }
  }

  ServiceTracker(const BundleContext& context, const ServiceReference<S>& reference,
                 ServiceTrackerCustomizer<S, T>* customizer = nullptr)
      : context_(context), customizer_(customizer ? customizer : this), reference_(reference) {
    listenerFilter_ =
        "(" + Constants::SERVICE_ID + "=" + std::to_string(detail::serviceIdOf(reference)) + ")";
  }

  ServiceTracker(const BundleContext& context, const std::string& clazz,
                 ServiceTrackerCustomizer<S, T>* customizer = nullptr)
      : context_(context), customizer_(customizer ? customizer : this), clazz_(clazz),
        listenerFilter_("(" + Constants::OBJECTCLASS + "=" + clazz + ")") {}

  ServiceTracker(const BundleContext& context, const LDAPFilter& filter,
                 ServiceTrackerCustomizer<S, T>* customizer = nullptr)
      : context_(context), customizer_(customizer ? customizer : this), listenerFilter_(filter.ToString()) {}

  ServiceTracker(const BundleContext& context, ServiceTrackerCustomizer<S, T>* customizer = nullptr)
      : ServiceTracker(context, us_service_interface_iid<S>(), customizer) {
    if (clazz_.empty()) {
      throw ServiceException(
          "The service interface class has no CPPMICROSERVICES_DECLARE_SERVICE_INTERFACE macro");
    }
  }

  ServiceTracker(const ServiceTracker&) = delete;
  ServiceTracker& operator=(const ServiceTracker&) = delete;

  /// Starts tracking: listens for changes, then takes on the services that already match. A
  /// second Open while open does nothing.
  virtual void Open() {
    std::shared_ptr<Tracked> tracked;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (tracked_ && !isClosed(*tracked_)) {
        return;
      }
      tracked = std::make_shared<Tracked>(customizer_);
      context_.RemoveListener(std::move(token_));
      const std::weak_ptr<Tracked> weak = tracked;
      try {
        token_ = context_.AddServiceListener(
            [weak](const ServiceEvent& event) {
              if (const auto target = weak.lock()) {
                serviceChanged(target, event);
              }
            },
            listenerFilter_);
      } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("unexpected std::invalid_argument exception: ") + e.what());
      }
      tracked_ = tracked;
    }
    for (const auto& reference : initialReferences()) {
      track(tracked, reference, true);
    }
  }

  /// Stops tracking: every tracked service is removed (RemovedService for each) and waiters wake.
  virtual void Close() {
    ListenerToken token;
    std::shared_ptr<Tracked> outgoing;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::swap(token, token_);
      outgoing = tracked_;
    }
    try {
      context_.RemoveListener(std::move(token));
    } catch (const std::runtime_error&) {
      // The context's bundle has stopped, which took the listener out already.
    }
    if (!outgoing) {
      return;
    }
    std::vector<ServiceReference<S>> references;
    {
      std::unique_lock<std::mutex> lock(outgoing->mutex);
      if (outgoing->closed) {
        return;
      }
      outgoing->closed = true;
      outgoing->changed.notify_all();
      const auto self = std::this_thread::get_id();
      outgoing->changed.wait(lock, [&outgoing, self] {
        return outgoing->delivering.size() == outgoing->delivering.count(self);
      });
      for (const auto& entry : outgoing->tracked) {
        references.push_back(entry.second.reference);
      }
    }
    for (const auto& reference : references) {
      untrack(outgoing, reference);
    }
  }

  /// The tracked object of the best service, waiting for one as long as it takes.
  std::shared_ptr<TrackedParamType> WaitForService() {
    return WaitForService(std::chrono::milliseconds::zero());
  }

  /// The same, waiting at most `rel_time` (zero: without end); null when none came or the tracker
  /// is not open. Throws std::invalid_argument for a negative time.
  template <class Rep, class Period>
  std::shared_ptr<TrackedParamType> WaitForService(const std::chrono::duration<Rep, Period>& rel_time) {
    if (rel_time.count() < 0) {
      throw std::invalid_argument("negative timeout");
    }
    const auto tracked = current();
    if (!tracked) {
      return nullptr;
    }
    {
      std::unique_lock<std::mutex> lock(tracked->mutex);
      const auto ready = [&tracked] { return !tracked->tracked.empty() || tracked->closed; };
      // Close and the deliveries notify too, so a wait may wake without a change.
      if (rel_time == std::chrono::duration<Rep, Period>::zero()) {
        // Wakes now and then to see whether the context went, which the real framework also does.
        while (!tracked->changed.wait_for(lock, std::chrono::milliseconds(500), ready)) {
          if (!context_) {
            throw std::logic_error("The bundle context became null.");
          }
        }
      } else {
        tracked->changed.wait_for(lock, rel_time, ready);
      }
    }
    return GetService();
  }

  /// The references of the tracked services, highest ranking first, then lowest service id.
  virtual std::vector<ServiceReference<S>> GetServiceReferences() const {
    std::vector<ServiceReference<S>> result;
    for (auto& entry : rankedEntries()) {
      result.push_back(std::move(entry.reference));
    }
    return result;
  }

  /// The best tracked service's reference; throws ServiceException when none is tracked.
  virtual ServiceReference<S> GetServiceReference() const {
    const auto entries = rankedEntries();
    if (entries.empty()) {
      throw ServiceException("No service is being tracked");
    }
    return entries.front().reference;
  }

  virtual std::shared_ptr<TrackedParamType> GetService(const ServiceReference<S>& reference) const {
    const auto tracked = current();
    if (!tracked || !reference) {
      return nullptr;
    }
    const std::lock_guard<std::mutex> lock(tracked->mutex);
    const auto found = tracked->tracked.find(detail::serviceIdOf(reference));
    return found != tracked->tracked.end() ? found->second.object : nullptr;
  }

  /// The tracked objects in the order of GetServiceReferences.
  virtual std::vector<std::shared_ptr<TrackedParamType>> GetServices() const {
    std::vector<std::shared_ptr<TrackedParamType>> result;
    for (auto& entry : rankedEntries()) {
      result.push_back(std::move(entry.object));
    }
    return result;
  }

  /// The best tracked service's object, or null.
  virtual std::shared_ptr<TrackedParamType> GetService() const {
    const auto entries = rankedEntries();
    return entries.empty() ? nullptr : entries.front().object;
  }

  /// Stops tracking one service (RemovedService is called) until it changes again.
  virtual void Remove(const ServiceReference<S>& reference) {
    if (const auto tracked = current()) {
      untrack(tracked, reference);
    }
  }

  virtual int Size() const {
    const auto tracked = current();
    if (!tracked) {
      return 0;
    }
    const std::lock_guard<std::mutex> lock(tracked->mutex);
    return static_cast<int>(tracked->tracked.size());
  }

  /// How often the tracked set changed (a service added, modified or removed) since Open; -1
  /// when not open.
  virtual int GetTrackingCount() const {
    const auto tracked = current();
    if (!tracked) {
      return -1;
    }
    const std::lock_guard<std::mutex> lock(tracked->mutex);
    return tracked->closed ? -1 : tracked->trackingCount;
  }

  virtual void GetTracked(TrackingMap& tracked) const {
    for (auto& entry : rankedEntries()) {
      tracked[entry.reference] = entry.object;
    }
  }

  virtual bool IsEmpty() const { return Size() == 0; }

protected:
  std::shared_ptr<TrackedParamType> AddingService(const ServiceReference<S>& reference) override {
    return TypeTraits::ConvertToTrackedType(context_.GetService(reference));
  }

  void ModifiedService(const ServiceReference<S>&, const std::shared_ptr<TrackedParamType>&) override {}

  void RemovedService(const ServiceReference<S>&, const std::shared_ptr<TrackedParamType>&) override {}

private:
  using TypeTraits = typename ServiceTrackerCustomizer<S, T>::TypeTraits;
  using Tracked = detail::TrackedServices<S, TrackedParamType>;
  using Entry = typename Tracked::Entry;

  static bool isClosed(Tracked& tracked) {
    const std::lock_guard<std::mutex> lock(tracked.mutex);
    return tracked.closed;
  }

  std::shared_ptr<Tracked> current() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return tracked_;
  }

  std::vector<ServiceReference<S>> initialReferences() {
    if (reference_) {
      return {reference_};
    }
    std::vector<ServiceReference<S>> result;
    for (const auto& reference :
         context_.GetServiceReferences(clazz_, clazz_.empty() ? listenerFilter_ : "")) {
      result.push_back(ServiceReference<S>(reference));
    }
    return result;
  }

  std::vector<Entry> rankedEntries() const {
    std::vector<Entry> entries;
    if (const auto tracked = current()) {
      const std::lock_guard<std::mutex> lock(tracked->mutex);
      for (const auto& entry : tracked->tracked) {
        entries.push_back(entry.second);
      }
    }
    // The map is by id, so a stable sort by ranking leaves equal rankings by lowest id.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return detail::rankingOf(a.reference) > detail::rankingOf(b.reference);
    });
    return entries;
  }

  // Counts the calling thread among the deliveries while it lives, unless the tracker closed.
  class Delivery {
  public:
    explicit Delivery(Tracked& tracked) : tracked_(tracked) {
      const std::lock_guard<std::mutex> lock(tracked_.mutex);
      if (!tracked_.closed) {
        position_ = tracked_.delivering.insert(std::this_thread::get_id());
        active_ = true;
      }
    }
    ~Delivery() {
      if (active_) {
        const std::lock_guard<std::mutex> lock(tracked_.mutex);
        tracked_.delivering.erase(position_);
        tracked_.changed.notify_all();
      }
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    explicit operator bool() const { return active_; }

  private:
    Tracked& tracked_;
    std::multiset<std::thread::id>::iterator position_;
    bool active_ = false;
  };

  static void serviceChanged(const std::shared_ptr<Tracked>& tracked, const ServiceEvent& event) {
    const Delivery delivery(*tracked);
    if (!delivery) {
      return;
    }
    const ServiceReference<S> reference = event.GetServiceReference();
    switch (event.GetType()) {
    case ServiceEvent::SERVICE_REGISTERED:
    case ServiceEvent::SERVICE_MODIFIED:
      track(tracked, reference, false);
      break;
    case ServiceEvent::SERVICE_MODIFIED_ENDMATCH:
    case ServiceEvent::SERVICE_UNREGISTERING:
      untrack(tracked, reference);
      break;
    }
  }

  // `initial`: a service found at Open, which an event may have taken on already.
  static void track(const std::shared_ptr<Tracked>& tracked, const ServiceReference<S>& reference,
                    bool initial) {
    if (!reference) {
      return;
    }
    const long id = detail::serviceIdOf(reference);
    std::unique_lock<std::mutex> lock(tracked->mutex);
    if (tracked->closed) {
      return;
    }
    if (const auto found = tracked->tracked.find(id); found != tracked->tracked.end()) {
      if (initial) {
        return;
      }
      const auto object = found->second.object;
      ++tracked->trackingCount;
      lock.unlock();
      tracked->customizer->ModifiedService(reference, object);
      return;
    }
    if (!tracked->adding.insert(id).second) {
      return;
    }
    lock.unlock();
    std::shared_ptr<TrackedParamType> object;
    try {
      object = tracked->customizer->AddingService(reference);
    } catch (...) {
      lock.lock();
      tracked->adding.erase(id);
      throw;
    }
    lock.lock();
    const bool withdrawn = tracked->adding.erase(id) == 0 || tracked->closed;
    if (!object) {
      return;
    }
    if (withdrawn) {
      lock.unlock();
      tracked->customizer->RemovedService(reference, object);
      return;
    }
    tracked->tracked.emplace(id, Entry{reference, object});
    ++tracked->trackingCount;
    lock.unlock();
    tracked->changed.notify_all();
  }

  static void untrack(const std::shared_ptr<Tracked>& tracked, const ServiceReference<S>& reference) {
    if (!reference) {
      return;
    }
    const long id = detail::serviceIdOf(reference);
    std::unique_lock<std::mutex> lock(tracked->mutex);
    if (tracked->adding.erase(id) != 0) {
      // The thread adding it hands it back when its AddingService returns.
      return;
    }
    const auto found = tracked->tracked.find(id);
    if (found == tracked->tracked.end()) {
      return;
    }
    const Entry entry = std::move(found->second);
    tracked->tracked.erase(found);
    ++tracked->trackingCount;
    lock.unlock();
    tracked->customizer->RemovedService(entry.reference, entry.object);
  }

  BundleContext context_;
  ServiceTrackerCustomizer<S, T>* const customizer_;
  const ServiceReference<S> reference_;
  const std::string clazz_;
  std::string listenerFilter_;

  mutable std::mutex mutex_;
  ListenerToken token_;
  std::shared_ptr<Tracked> tracked_;
};

} // namespace cppmicroservices
