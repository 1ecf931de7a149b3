#include "shell/log_records.h"

#include <bedrock/log.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>

#include <memory>

namespace example_host::shell {

namespace {
const std::string channel = "relay::us_container";
} // namespace

class LogRecords::Backend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  explicit Backend(std::shared_ptr<Ring<LogRecord>> ring) : m_ring(std::move(ring)) {}

  void consume(const boost::log::record_view& record) {
    const int severity = boost::log::extract_or_default<int>("Severity", record, 0);
    if (severity == bedrock::log::severity::trace) {
      return;
    }
    m_ring->push({std::chrono::system_clock::now(), severity,
                  boost::log::extract_or_default<std::string>("Message", record, std::string())});
  }

private:
  std::shared_ptr<Ring<LogRecord>> m_ring;
};

LogRecords::LogRecords(std::size_t capacity)
    : m_ring(std::make_shared<Ring<LogRecord>>(capacity)),
      m_previousMask(bedrock::log::channel_mask(channel)) {
  m_sink =
      boost::make_shared<boost::log::sinks::synchronous_sink<Backend>>(boost::make_shared<Backend>(m_ring));
  m_sink->set_filter(boost::log::expressions::attr<std::string>("Channel") == channel);
  boost::log::core::get()->add_sink(m_sink);
  namespace severity = bedrock::log::severity;
  bedrock::log::set_channel_mask(channel,
                                 m_previousMask | severity::info | severity::warning | severity::error);
}

LogRecords::~LogRecords() {
  boost::log::core::get()->remove_sink(m_sink);
  bedrock::log::set_channel_mask(channel, m_previousMask);
}

} // namespace example_host::shell
