/*
 * Shows the log records of the container's and the installer's channels on std::clog for as long
 * as a ConsoleLog exists. The constructor saves both channel masks, adds a Boost.Log sink and then
 * sets its own masks; the destructor takes the sink out and puts the saved masks back. The sink's
 * filter both counts errors and selects what is printed, and it shares the counter with the
 * object.
 */
#include "console_log.h"

#include <relay/us_container/output_text.h>

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <boost/core/null_deleter.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>

#include <iostream>
#include <string>

namespace example_host {

namespace {
const std::string channel = "relay::us_container";
const std::string installChannel = bedrock::cppmicroservices::install_channel;
} // namespace

const char* severityName(int severity) {
  switch (severity) {
  case bedrock::log::severity::trace:
    return "trace";
  case bedrock::log::severity::info:
    return "info";
  case bedrock::log::severity::warning:
    return "warning";
  case bedrock::log::severity::error:
    return "error";
  default:
    return "unknown";
  }
}

ConsoleLog::ConsoleLog(int mask)
    : m_previousMask(bedrock::log::channel_mask(channel)),
      m_previousInstallMask(bedrock::log::channel_mask(installChannel)),
      m_errors(std::make_shared<std::atomic<int>>(0)) {
  auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
  // std::clog is not owned here, so the null deleter keeps the shared pointer from destroying it.
  backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
  backend->auto_flush(true);
  m_sink = boost::make_shared<Sink>(backend);
  // The filter sees every record of the container's channel: it counts the errors, then decides
  // what is shown. The installer's records (what a directory install passed over) are shown too.
  m_sink->set_filter([mask, errors = m_errors](const boost::log::attribute_value_set& attributes) {
    const auto recordChannel =
        boost::log::extract_or_default<std::string>(attributes["Channel"], std::string());
    if (recordChannel != channel && recordChannel != installChannel) {
      return false;
    }
    // A record without a severity reads as 0, which shares no bit with a mask and so is not shown.
    const int severity = boost::log::extract_or_default<int>(attributes["Severity"], 0);
    // Counting comes before the mask test, so an error is counted even when the mask hides it.
    if (recordChannel == channel && severity == bedrock::log::severity::error) {
      ++*errors;
    }
    return (severity & mask) != 0;
  });
  m_sink->set_formatter([](const boost::log::record_view& record, boost::log::formatting_ostream& out) {
    const int severity = boost::log::extract_or_default<int>("Severity", record, 0);
    // A file name in a record must not end the line or speak to the terminal.
    out << "[" << severityName(severity) << "] "
        << relay::us_container::printableText(
               boost::log::extract_or_default<std::string>("Message", record, std::string()));
  });
  boost::log::core::get()->add_sink(m_sink);
  // The error bit is added so that container errors still reach the counting filter when `mask`
  // leaves them out. The installer's errors are not counted, so its mask is used as given.
  bedrock::log::set_channel_mask(channel, mask | bedrock::log::severity::error);
  bedrock::log::set_channel_mask(installChannel, mask);
}

ConsoleLog::~ConsoleLog() {
  boost::log::core::get()->remove_sink(m_sink);
  bedrock::log::set_channel_mask(channel, m_previousMask);
  bedrock::log::set_channel_mask(installChannel, m_previousInstallMask);
}

} // namespace example_host
