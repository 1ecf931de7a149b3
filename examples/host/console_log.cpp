#include "console_log.h"

#include <bedrock/log.h>

#include <boost/core/null_deleter.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>

#include <iostream>

namespace example_host {

namespace {
const std::string channel = "relay::us_container";
}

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

void enableConsoleLog(int mask) {
  namespace expr = boost::log::expressions;
  using backend_type = boost::log::sinks::text_ostream_backend;
  auto backend = boost::make_shared<backend_type>();
  backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
  backend->auto_flush(true);
  auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<backend_type>>(backend);
  sink->set_filter(expr::attr<std::string>("Channel") == channel);
  sink->set_formatter([](const boost::log::record_view& record, boost::log::formatting_ostream& out) {
    const int severity = boost::log::extract_or_default<int>("Severity", record, 0);
    out << "[" << severityName(severity) << "] "
        << boost::log::extract_or_default<std::string>("Message", record, "");
  });
  boost::log::core::get()->add_sink(sink);
  bedrock::log::set_channel_mask(channel, mask);
}

} // namespace example_host
