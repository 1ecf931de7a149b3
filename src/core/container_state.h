#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace relay::us_container::detail {

class WatchedFiles;

/// Whether `name` is a service id filter as the load-all writes it: "(service.id=" digits ")".
bool isServiceIdName(const std::string& name);

/// Logs that the entry held under `name` went back because its service is no longer registered.
void logDropped(const std::string& name);

/// The lock of the container's serial path (see ChangeLock).
using SerialMutex = std::recursive_mutex;

using BundleRegistry = std::unordered_map<std::string, std::string>;
using HeldServices = std::unordered_multimap<std::string, LoadedService>;
/// Entries taken out of the held services whole: each node keeps its name and its service, and
/// nothing is copied. Destroying a node gives its service back.
using TakenServices = std::vector<HeldServices::node_type>;
/// The services of each bundle examined, one list per bundle, each as the framework returned it:
/// copying a reference costs the installed framework a lock.
using ServiceLists = std::vector<std::vector<cppmicroservices::ServiceReferenceU>>;

/// The one owner of a container's state: its three registries and the bookkeeping they need.
/// Every change of the registries goes through its operations, which keep the invariants inside:
/// a held entry changes the change count, a name is remembered only with what it holds (or, while
/// a FollowRegistrations follows, for what it is to hold), no bundle name is recorded without a
/// location. Reading is open to all through the const views.
/// Every operation expects the container's lock held, unless it says otherwise.
class ContainerState {
public:
  ContainerState(BundleRegistry& bundles, std::set<std::string>& serviceNames, HeldServices& held);
  ContainerState(const ContainerState&) = delete;
  ContainerState& operator=(const ContainerState&) = delete;

  const BundleRegistry& bundles() const noexcept { return m_bundles; }
  const std::set<std::string>& serviceNames() const noexcept { return m_serviceNames; }
  const HeldServices& held() const noexcept { return m_held; }

  /// The names of the bundle registry, in its iteration order, copied: whole-registry operations
  /// work on this because stopping erases entries as it goes.
  std::vector<std::string> bundleNames() const;
  /// The remembered service names, ascending, copied.
  std::vector<std::string> serviceNameList() const;

  /// The location recorded under `name`, or nullptr.
  const std::string* recordedLocation(const std::string& name) const;
  /// Whether some name records `location`.
  bool records(const std::string& location) const;
  /// Records `name` at `location`, a new entry or an overwrite; an empty location records nothing.
  void recordBundle(const std::string& name, const std::string& location);
  /// Forgets `name`.
  void forgetBundle(const std::string& name);
  /// Forgets `name` if it still records `location`: another bundle recorded under the same name
  /// later keeps its entry.
  void forgetBundleAt(const std::string& name, const std::string& location);

  /// Counts the changes of the held entries, so that a loop whose framework calls ran bundle code
  /// can tell whether the entries changed under it.
  std::size_t heldChanges() const noexcept { return m_heldChanges; }
  /// Holds `service` under `name` and remembers the name.
  void hold(const std::string& name, const cppmicroservices::ServiceReferenceU& reference,
            cppmicroservices::InterfaceMapConstPtr service);
  /// Remembers `name` without holding anything under it (a name whose services went back for a
  /// restart and are to be loaded again).
  void rememberName(const std::string& name);
  /// Takes the entries held under `name` into `taken` and forgets the name.
  void unloadName(const std::string& name, TakenServices& taken);
  /// Moves every held entry into `held` and every remembered name into `names` (both empty
  /// before), leaving none here.
  void takeEverything(HeldServices& held, std::set<std::string>& names);
  /// Puts back the entries left in `held` after takeEverything, beside those held since.
  void restoreHeld(HeldServices& held);
  /// Takes out every entry that holds one of `references`, in their order; the names stay
  /// remembered. Nothing is given back here, so that the caller chooses where the objects go back.
  TakenServices takeHeldOf(const ServiceLists& references);
  /// Takes out every entry whose service is no longer registered, logging each, and forgets each
  /// service id name left holding nothing.
  TakenServices takeUnregistered();
  /// Forgets each service id name of `names` that holds nothing now, logging each: service ids
  /// are never used again, so such a name can never match anything.
  void forgetIdNamesHoldingNothing(const std::vector<std::string>& names);
  /// Takes out every entry that holds `reference` under a name that `under` accepts.
  TakenServices takeHeldOf(const cppmicroservices::ServiceReferenceU& reference,
                           const std::function<bool(const std::string&)>& under);

  /// Whether a FollowRegistrations follows the framework for this container. Set under the
  /// serial path (read by the destructor without it); startFollowing is false when one follows
  /// already.
  bool following() const noexcept { return m_following.load(); }
  bool startFollowing() noexcept;
  void stopFollowing() noexcept;
  /// A service that the load-all or the filtered load held while following, remembered by what
  /// survives a new service id (`key`), with the id name it is held under now and the filtered
  /// load's table.
  struct FollowedService {
    std::string key;
    std::string name;
    std::optional<FilterTable> table;
  };
  const std::vector<FollowedService>& followedServices() const noexcept { return m_followed; }
  /// Remembers `service`, unless its key is remembered under its name already.
  void rememberFollowed(FollowedService service);
  /// The remembered service of `key` whose name holds nothing now (its service left), if any.
  FollowedService* vacantFollowed(const std::string& key);
  /// Forgets the remembered service of `key` under `name`.
  void forgetFollowed(const std::string& key, const std::string& name);
  /// Puts back remembered services taken before an unload that is to load the same again.
  void restoreFollowed(const std::vector<FollowedService>& services);

  /// One service that a load is obtaining on the owning thread, linked to the one it runs inside.
  struct Obtaining {
    const std::string& name;
    const cppmicroservices::ServiceReferenceU& reference;
    const Obtaining* outer;
  };
  /// Marks a service as being obtained under a name for as long as it lives.
  class ObtainingScope {
  public:
    ObtainingScope(ContainerState& state, const std::string& name,
                   const cppmicroservices::ServiceReferenceU& reference);
    ~ObtainingScope();
    ObtainingScope(const ObtainingScope&) = delete;
    ObtainingScope& operator=(const ObtainingScope&) = delete;

  private:
    ContainerState& m_state;
    Obtaining m_frame;
  };
  /// Whether this thread is already obtaining `reference` under `name`: asking a factory again
  /// from inside its own GetService is a recursion that the framework refuses.
  bool obtaining(const std::string& name, const cppmicroservices::ServiceReferenceU& reference) const;

  /// Counts a public call for as long as it runs, so that the destructor can wait for calls that
  /// released the lock in the middle. Needs no lock.
  class CallScope {
  public:
    explicit CallScope(ContainerState& state) noexcept;
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    ContainerState& m_state;
  };
  /// Waits until no call counted by a CallScope runs. Called by the destructor, once, without the
  /// lock; aborts with a message when a watcher still follows the container.
  void awaitCalls();
  /// A directory watcher follows the container from attach to detach. Need no lock.
  void attachWatcher() noexcept;
  void detachWatcher() noexcept;

  /// Guards the registries against readers that do not hold the serial path.
  std::mutex& recordMutex() const noexcept { return m_recordMutex; }
  /// Counts every change of the registries and every change operation that ended. Needs no lock.
  std::uint64_t changes() const noexcept { return m_changes.load(); }
  void noteChange() noexcept { m_changes.fetch_add(1); }

  /// Bundle code that the holder of the serial path runs, and the changes of other threads queued
  /// behind it meanwhile. Need no lock.
  void enterBundleCode();
  void leaveBundleCode();
  /// Takes the changes queued so far, oldest first. While the holder runs them, until drained(),
  /// the bundle code they run queues other threads' changes as any bundle code does (that code
  /// may wait for those threads), and the holder takes the next batch until none is left; but a
  /// host thread queues at most a few changes while they run and then waits its turn, so that a
  /// thread that keeps calling cannot keep the holder draining for good.
  std::deque<std::function<void()>> takeQueued();
  void drained();
  /// Whether the holder is a framework listener that took the path fresh: other threads then wait
  /// their turn rather than queue behind it.
  void listenerHolds(bool holds);
  /// Queues `change` from the serial path's holder itself, to run as its outermost call ends.
  void queueOnHolder(std::function<void()> change);
  /// Waits until this thread holds the serial path `mutex` (true), or until the holder runs bundle
  /// code, and then queues `change` instead (false). `frameworkEvent`: asked by the container's
  /// own framework listener, which no quota holds back.
  bool takeTurnOrQueue(SerialMutex& mutex, std::function<void()>& change, bool frameworkEvent);
  /// Wakes the threads that wait for a turn: the serial path was released.
  void turnReleased();

  /// The watcher's record of its files, while a watcher's deployer exists; set and read under the
  /// serial path.
  void setWatchedFiles(WatchedFiles* files) noexcept { m_watchedFiles = files; }
  WatchedFiles* watchedFiles() const noexcept { return m_watchedFiles; }
  /// The file of the watcher's whose build the bundle `bundleId` is, if any.
  std::optional<std::string> watchedFileOf(long bundleId) const;

private:
  BundleRegistry& m_bundles;
  std::set<std::string>& m_serviceNames;
  HeldServices& m_held;
  std::size_t m_heldChanges = 0;
  const Obtaining* m_obtaining = nullptr;

  mutable std::mutex m_recordMutex;
  std::atomic<std::uint64_t> m_changes{0};
  std::mutex m_queueMutex;
  std::size_t m_bundleCode = 0;
  std::deque<std::function<void()>> m_queued;
  bool m_draining = false;
  bool m_listenerHolds = false;
  std::uint64_t m_drain = 0; // counts the drains, for the host threads' quota
  std::condition_variable m_turn;
  WatchedFiles* m_watchedFiles = nullptr;
  std::atomic<bool> m_following{false};
  std::vector<FollowedService> m_followed;

  std::atomic<std::size_t> m_calls{0};
  std::atomic<std::size_t> m_watchers{0};
  std::atomic<bool> m_closing{false};
  std::mutex m_callsMutex;
  std::condition_variable m_callsDone;
};

} // namespace relay::us_container::detail
