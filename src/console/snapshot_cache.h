#pragma once

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/inspection.h>

#include <cppmicroservices/ListenerToken.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace relay::us_container::console {

/// One snapshot as the read views use it, made once and shared by every request that reads it.
/// Its texts are written at their first use, so that a view of one entry does not wait for them.
struct CachedSnapshot {
  std::uint64_t changes = 0;   ///< the change count it was taken at
  std::uint64_t lastEvent = 0; ///< the last event of the stream before it was taken
  Snapshot snapshot;
  std::unordered_map<long, std::size_t> bundleAt;  ///< a bundle's id to its place in snapshot.bundles
  std::unordered_map<long, std::size_t> serviceAt; ///< a service's id to its place in snapshot.services

  /// The whole document.
  const std::string& json() const;
  /// The dependency graph as DOT text.
  const std::string& dot() const;

private:
  mutable std::once_flag m_jsonWritten;
  mutable std::string m_json;
  mutable std::once_flag m_dotWritten;
  mutable std::string m_dot;
};

/// The latest snapshot of a container, taken again on a thread of its own when the change count
/// moves, so that a read never takes the container's lock. The count moves with the container's
/// held entries and with every bundle and service event of the framework.
class SnapshotCache {
public:
  using Reader = std::function<void(std::shared_ptr<const CachedSnapshot>)>;

  /// `lastEvent` names the stream's last event, recorded with each snapshot.
  SnapshotCache(MicroServicesContainer& container, FilterTable filterTable,
                std::function<std::uint64_t()> lastEvent);
  /// Stops the thread (see stop()).
  ~SnapshotCache();
  SnapshotCache(const SnapshotCache&) = delete;
  SnapshotCache& operator=(const SnapshotCache&) = delete;

  /// The latest snapshot (an empty one before the first is taken); never waits on the container.
  std::shared_ptr<const CachedSnapshot> latest() const;
  /// Whether the container changed since the latest snapshot was taken.
  bool stale() const;
  /// Calls `reader` with a snapshot taken at or after the current change count: at once when the
  /// latest is, otherwise on the cache's thread once a new one is taken (or with the latest when
  /// taking one failed). Never called once stop() returned.
  void whenFresh(Reader reader);
  /// Asks for a new snapshot if the container changed, without waiting for it.
  void refresh();
  /// Ends the thread after the snapshot under way; readers still waiting are dropped.
  void stop() noexcept;

private:
  std::uint64_t changes() const noexcept;
  void run() noexcept;
  std::shared_ptr<const CachedSnapshot> take(std::uint64_t changes);

  MicroServicesContainer& m_container;
  const FilterTable m_filterTable;
  const std::function<std::uint64_t()> m_lastEvent;
  // Shared with the listeners, so that a call of theirs still under way when they are removed
  // finds it.
  std::shared_ptr<std::atomic<std::uint64_t>> m_events = std::make_shared<std::atomic<std::uint64_t>>(0);
  cppmicroservices::ListenerToken m_bundleListener;
  cppmicroservices::ListenerToken m_serviceListener;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::shared_ptr<const CachedSnapshot> m_latest;
  std::vector<std::pair<std::uint64_t, Reader>> m_readers; ///< with the count each waits for
  bool m_wanted = false;
  bool m_stopping = false;
  std::thread m_thread;
};

} // namespace relay::us_container::console
