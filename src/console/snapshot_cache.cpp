#include "console/snapshot_cache.h"

#include "core/container_access.h"

#include <relay/us_container/bundle_actions.h>

#include <cppmicroservices/BundleEvent.h>
#include <cppmicroservices/ServiceEvent.h>

#include <utility>

namespace relay::us_container::console {

const std::string& CachedSnapshot::json() const {
  std::call_once(m_jsonWritten, [this] { m_json = toJson(snapshot, -1); });
  return m_json;
}

const std::string& CachedSnapshot::dot() const {
  std::call_once(m_dotWritten, [this] { m_dot = toDot(snapshot); });
  return m_dot;
}

SnapshotCache::SnapshotCache(MicroServicesContainer& container, FilterTable filterTable,
                             std::function<std::uint64_t()> lastEvent)
    : m_container(container), m_filterTable(std::move(filterTable)), m_lastEvent(std::move(lastEvent)),
      m_latest(std::make_shared<const CachedSnapshot>()) {
  // The listeners only count: they run on the framework's threads, inside bundle code's calls.
  auto& context = detail::ContainerAccess::context(m_container);
  m_bundleListener = context.AddBundleListener([events = m_events](const cppmicroservices::BundleEvent&) {
    events->fetch_add(1, std::memory_order_relaxed);
  });
  m_serviceListener = context.AddServiceListener([events = m_events](const cppmicroservices::ServiceEvent&) {
    events->fetch_add(1, std::memory_order_relaxed);
  });
  // The first is taken at once, so that even a read that never waits (the metrics) has one.
  try {
    m_latest = take(changes());
  } catch (...) {
    auto none = std::make_shared<CachedSnapshot>();
    none->changes = ~std::uint64_t{0};
    m_latest = std::move(none);
  }
  m_thread = std::thread(&SnapshotCache::run, this);
}

SnapshotCache::~SnapshotCache() {
  stop();
  try {
    auto& context = detail::ContainerAccess::context(m_container);
    context.RemoveListener(std::move(m_bundleListener));
    context.RemoveListener(std::move(m_serviceListener));
  } catch (...) {
    // The framework went first; its listeners went with it.
  }
}

std::uint64_t SnapshotCache::changes() const noexcept {
  return m_events->load(std::memory_order_relaxed) + changeCount(m_container);
}

std::shared_ptr<const CachedSnapshot> SnapshotCache::latest() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_latest;
}

bool SnapshotCache::stale() const {
  return latest()->changes != changes();
}

void SnapshotCache::whenFresh(Reader reader) {
  std::shared_ptr<const CachedSnapshot> current;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
      return;
    }
    if (const auto now = changes(); m_latest->changes != now) {
      m_readers.emplace_back(now, std::move(reader));
      m_wanted = true;
      m_wake.notify_one();
      return;
    }
    current = m_latest;
  }
  reader(std::move(current));
}

void SnapshotCache::refresh() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_latest->changes != changes()) {
    m_wanted = true;
    m_wake.notify_one();
  }
}

void SnapshotCache::stop() noexcept {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_readers.clear();
  }
  m_wake.notify_one();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

std::shared_ptr<const CachedSnapshot> SnapshotCache::take(std::uint64_t changes) {
  auto cached = std::make_shared<CachedSnapshot>();
  cached->changes = changes;
  cached->lastEvent = m_lastEvent();
  cached->snapshot = takeSnapshot(m_container, m_filterTable);
  for (std::size_t index = 0; index < cached->snapshot.bundles.size(); ++index) {
    cached->bundleAt.emplace(cached->snapshot.bundles[index].id, index);
  }
  for (std::size_t index = 0; index < cached->snapshot.services.size(); ++index) {
    cached->serviceAt.emplace(cached->snapshot.services[index].id, index);
  }
  return cached;
}

void SnapshotCache::run() noexcept {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || m_wanted; });
      if (m_stopping) {
        return;
      }
      m_wanted = false;
    }
    // The count is read before the snapshot, so that the snapshot shows at least what it counts.
    const auto counted = changes();
    std::shared_ptr<const CachedSnapshot> taken;
    try {
      taken = take(counted);
    } catch (...) {
      // A framework that went away or a bundle that threw: the readers get the latest there is.
    }
    std::vector<Reader> readers;
    std::vector<std::pair<std::uint64_t, Reader>> later;
    // The one replaced is freed once the new one is answered and written, rather than under the
    // lock before its readers are answered: freeing a large snapshot takes milliseconds.
    std::shared_ptr<const CachedSnapshot> replaced;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopping) {
        return;
      }
      if (taken) {
        replaced = std::move(m_latest);
        m_latest = taken;
      }
      taken = m_latest;
      // A reader that came after the count was read waits for the next one, unless this one failed.
      for (auto& [wanted, reader] : m_readers) {
        if (wanted <= counted || taken->changes != counted) {
          readers.push_back(std::move(reader));
        } else {
          later.emplace_back(wanted, std::move(reader));
        }
      }
      m_readers.swap(later);
      // What changed while this one was taken is taken next.
      m_wanted = m_wanted || !m_readers.empty() || changes() != counted;
    }
    for (auto& reader : readers) {
      try {
        reader(taken);
      } catch (...) {
        // A reader answers its own failures.
      }
    }
    // The document is written here rather than by the serving thread of the next one who asks.
    try {
      taken->json();
    } catch (...) {
      // Written again by the view that asks, which answers the failure.
    }
  }
}

} // namespace relay::us_container::console
