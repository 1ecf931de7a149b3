#pragma once

#include <relay/host_export.h>

#include <boost/log/expressions/keyword.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/utility/formatting_ostream.hpp>
#include <boost/log/utility/manipulators/to_log.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace bedrock::log {

/// Severities are single bits, so a mask can enable any set of them.
namespace severity {
inline constexpr int trace = 8;     // decisions: filter reasoning, bundles started or skipped
inline constexpr int info = 16;     // services loaded, bundles stopped
inline constexpr int warning = 256; // malformed filter lists
inline constexpr int error = 512;   // failed installs, failed releases
inline constexpr int all = trace | info | warning | error;
} // namespace severity

/// "trace", "info", "warning" or "error" for the four severities; empty for any other value.
RELAY_HOST_EXPORT std::string_view severity_name(int severity) noexcept;

/// Boost.Log attribute keywords for the records of every channel, for a host's filters and
/// formatters: `keywords::channel == "relay::us_container"`, `keywords::severity >=
/// severity::warning`; in a formatter, `keywords::severity` prints the severity's name.
namespace keywords {
BOOST_LOG_ATTRIBUTE_KEYWORD(channel, "Channel", std::string)
BOOST_LOG_ATTRIBUTE_KEYWORD(severity, "Severity", int)

namespace tag {
/// Formats the severity keyword by name; a value without one is written as its number.
inline boost::log::formatting_ostream& operator<<(boost::log::formatting_ostream& out,
                                                  const boost::log::to_log_manip<int, tag::severity>& value) {
  const std::string_view name = severity_name(value.get());
  if (name.empty()) {
    return out << value.get();
  }
  return out << name;
}
} // namespace tag
} // namespace keywords

using console_sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

/// For a host without sinks of its own: adds to the logging core a sink that writes every record
/// to `stream` as one line, "[<channel>] [<severity name>] <message>", and returns it so that the
/// host can give it a filter or remove it. `stream` must outlive the sink.
RELAY_HOST_EXPORT boost::shared_ptr<console_sink> add_console_sink(std::ostream& stream = std::clog);

/// The mask a channel has until the host sets one: failures visible, traces off.
inline constexpr int default_mask = severity::warning | severity::error;

/// Sets the enabled severities of the channel `channel`, for loggers made before or after.
RELAY_HOST_EXPORT void set_channel_mask(const std::string& channel, int mask);
/// The enabled severities of the channel `channel`.
RELAY_HOST_EXPORT int channel_mask(const std::string& channel);

namespace detail {
RELAY_HOST_EXPORT std::shared_ptr<std::atomic<int>> channel_mask_cell(const std::string& channel);
}

/// A Boost.Log source for one channel. Records carry the attributes "Channel" (std::string)
/// and "Severity" (int).
template <class CharT> class basic_diagnostic_logger {
public:
  explicit basic_diagnostic_logger(const std::string& channel)
      : m_channel(channel), m_mask(detail::channel_mask_cell(channel)),
        m_logger(boost::log::keywords::channel = channel) {}

  basic_diagnostic_logger(const basic_diagnostic_logger&) = delete;
  basic_diagnostic_logger& operator=(const basic_diagnostic_logger&) = delete;

  const std::string& channel() const noexcept { return m_channel; }
  int mask() const noexcept { return m_mask->load(std::memory_order_relaxed); }
  void set_mask(int mask) noexcept { m_mask->store(mask, std::memory_order_relaxed); }
  bool enabled(int severity) const noexcept { return (mask() & severity) != 0; }

  /// Writes one record at `severity`: `compose(stream)` writes its text. Nothing is composed
  /// when the severity is masked off, logging is disabled or the core filters the record out;
  /// a record whose composing throws is discarded.
  template <class Compose> void write(int severity, Compose&& compose) {
    if (!enabled(severity) || !boost::log::core::get()->get_logging_enabled()) {
      return;
    }
    boost::log::record record = m_logger.open_record(boost::log::keywords::severity = severity);
    if (!record) {
      return;
    }
    boost::log::basic_record_ostream<CharT> stream(record);
    const int exceptions_before = std::uncaught_exceptions();
    std::forward<Compose>(compose)(stream.stream());
    if (std::uncaught_exceptions() == exceptions_before) {
      stream.flush();
      m_logger.push_record(std::move(record));
    }
  }

private:
  std::string m_channel;
  std::shared_ptr<std::atomic<int>> m_mask;
  boost::log::sources::severity_channel_logger_mt<int, std::string> m_logger;
};

} // namespace bedrock::log
