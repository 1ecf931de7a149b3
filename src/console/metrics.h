#pragma once

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/inspection.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace relay::us_container::console {

/// The console's counters, written with a snapshot's gauges in the Prometheus text format.
class Metrics {
public:
  void countRequest(int status);
  /// Counts the event by kind; a deploy's latency runs from a file's "installed" to its start,
  /// skip or failure.
  void countWatchEvent(const WatchEvent& event);
  std::string text(const Snapshot& snapshot) const;

private:
  mutable std::mutex m_mutex;
  std::map<int, std::uint64_t> m_requests;
  std::map<WatchEvent::Kind, std::uint64_t> m_watchEvents;
  std::map<std::string, std::chrono::steady_clock::time_point> m_deploying;
  std::uint64_t m_deploys = 0;
  double m_deploySeconds = 0;
};

} // namespace relay::us_container::console
