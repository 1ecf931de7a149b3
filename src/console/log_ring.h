#pragma once

#include "console/event_hub.h"

#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relay::us_container::console {

struct LogEntry {
  std::uint64_t sequence = 0;
  std::int64_t timeMs = 0; ///< milliseconds since the epoch
  int severity = 0;
  std::string message;
  std::thread::id thread;
};

/// The JSON object of a record: {"sequence", "time", "severity", "message"}.
std::string entryJson(const LogEntry& entry);

/// Keeps the latest records of the container's channel and publishes each as a "log" event.
class LogRing : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  LogRing(std::size_t capacity, EventHub& hub);

  void consume(const boost::log::record_view& record) noexcept;
  /// Publishes no more records.
  void detach() noexcept;

  std::vector<LogEntry> entries() const;
  /// The sequence of the latest record (0 for none).
  std::uint64_t lastSequence() const;
  /// The kept records after `sequence` written by `thread`.
  std::vector<LogEntry> since(std::uint64_t sequence, std::thread::id thread) const;

private:
  mutable std::mutex m_mutex;
  const std::size_t m_capacity;
  EventHub* m_hub;
  std::deque<LogEntry> m_entries;
  std::uint64_t m_sequence = 0;
};

/// The ring registered as a Boost.Log sink of the channel "relay::us_container" while it lives.
class LogFeed {
public:
  LogFeed(std::size_t capacity, EventHub& hub);
  ~LogFeed();
  LogFeed(const LogFeed&) = delete;
  LogFeed& operator=(const LogFeed&) = delete;

  const LogRing& ring() const;

private:
  boost::shared_ptr<boost::log::sinks::synchronous_sink<LogRing>> m_sink;
  boost::shared_ptr<LogRing> m_ring;
};

} // namespace relay::us_container::console
