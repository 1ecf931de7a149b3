/*
 * Hooks a Boost.Log sink into the logging core that keeps the severity and text of one channel's
 * records in memory. Construction opens the channel's mask and then adds the filtered sink;
 * destruction removes the sink before it puts the mask back. Readers get copies made under the
 * lock, so logging may go on while a test looks at them.
 */
#include "support/log_capture.h"

#include <bedrock/log.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>

namespace relay::test {

std::ostream& operator<<(std::ostream& out, const LogRecord& record) {
  return out << "{" << record.severity << ", \"" << record.message << "\"}";
}

class LogCapture::Backend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  void consume(const boost::log::record_view& record) {
    LogRecord captured;
    captured.severity = boost::log::extract_or_default<int>("Severity", record, 0);
    captured.message = boost::log::extract_or_default<std::string>("Message", record, std::string());
    const std::lock_guard<std::mutex> lock(mutex);
    records.push_back(std::move(captured));
  }

  mutable std::mutex mutex;
  std::vector<LogRecord> records;
};

// The mask is read through m_channel, which is declared first and so already filled, and before
// the body changes it; the parameter itself has been moved from by then.
LogCapture::LogCapture(std::string channel)
    : m_channel(std::move(channel)), m_previousMask(bedrock::log::channel_mask(m_channel)) {
  bedrock::log::set_channel_mask(m_channel, bedrock::log::severity::all);
  m_sink = boost::make_shared<boost::log::sinks::synchronous_sink<Backend>>();
  // A record without a channel attribute does not match.
  m_sink->set_filter(boost::log::expressions::attr<std::string>("Channel") == m_channel);
  boost::log::core::get()->add_sink(m_sink);
}

LogCapture::~LogCapture() {
  boost::log::core::get()->remove_sink(m_sink);
  bedrock::log::set_channel_mask(m_channel, m_previousMask);
}

std::vector<LogRecord> LogCapture::records() const {
  auto backend = m_sink->locked_backend();
  const std::lock_guard<std::mutex> lock(backend->mutex);
  return backend->records;
}

std::vector<LogRecord> LogCapture::matching(const std::string& text) const {
  std::vector<LogRecord> found;
  // Works on the copy from records(), so no lock is held while searching.
  for (const auto& record : records()) {
    if (record.message.find(text) != std::string::npos) {
      found.push_back(record);
    }
  }
  return found;
}

void LogCapture::clear() {
  auto backend = m_sink->locked_backend();
  const std::lock_guard<std::mutex> lock(backend->mutex);
  backend->records.clear();
}

} // namespace relay::test
