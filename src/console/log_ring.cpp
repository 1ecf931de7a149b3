#include "console/log_ring.h"

#include "text/json_output.h"

#include <bedrock/log.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace relay::us_container::console {

std::string entryJson(const LogEntry& entry) {
  const std::string_view name = bedrock::log::severity_name(entry.severity);
  return detail::jsonOutputText(
      {{"sequence", entry.sequence},
       {"time", entry.timeMs},
       {"severity", name.empty() ? std::to_string(entry.severity) : std::string(name)},
       {"message", entry.message}},
      -1);
}

LogRing::LogRing(std::size_t capacity, EventHub& hub)
    : m_capacity(std::max<std::size_t>(capacity, 1)), m_hub(&hub) {}

void LogRing::detach() noexcept {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_hub = nullptr;
}

void LogRing::consume(const boost::log::record_view& record) noexcept {
  try {
    LogEntry entry;
    entry.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    entry.severity = boost::log::extract_or_default<int>("Severity", record, 0);
    entry.message = boost::log::extract_or_default<std::string>("Message", record, std::string());
    // A synchronous sink runs on the thread that wrote the record.
    entry.thread = std::this_thread::get_id();
    // Published under the lock, so that detach() leaves no publication under way.
    const std::lock_guard<std::mutex> lock(m_mutex);
    entry.sequence = ++m_sequence;
    if (m_entries.size() == m_capacity) {
      m_entries.pop_front();
    }
    m_entries.push_back(entry);
    if (m_hub != nullptr) {
      m_hub->publish("log", entryJson(entry));
    }
  } catch (...) {
    // A record the console cannot keep is one the host's other sinks still have.
  }
}

std::vector<LogEntry> LogRing::entries() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return {m_entries.begin(), m_entries.end()};
}

std::uint64_t LogRing::lastSequence() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_sequence;
}

std::vector<LogEntry> LogRing::since(std::uint64_t sequence, std::thread::id thread) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<LogEntry> found;
  for (const auto& entry : m_entries) {
    if (entry.sequence > sequence && entry.thread == thread) {
      found.push_back(entry);
    }
  }
  return found;
}

LogFeed::LogFeed(std::size_t capacity, EventHub& hub) : m_ring(boost::make_shared<LogRing>(capacity, hub)) {
  m_sink = boost::make_shared<boost::log::sinks::synchronous_sink<LogRing>>(m_ring);
  m_sink->set_filter(boost::log::expressions::attr<std::string>("Channel") == "relay::us_container");
  boost::log::core::get()->add_sink(m_sink);
}

LogFeed::~LogFeed() {
  boost::log::core::get()->remove_sink(m_sink);
  // The core may still hand a record to the ring that it took before the removal.
  m_ring->detach();
}

const LogRing& LogFeed::ring() const {
  return *m_ring;
}

} // namespace relay::us_container::console
