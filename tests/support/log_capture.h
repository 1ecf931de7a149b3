#pragma once

#include <boost/log/sinks/sync_frontend.hpp>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {

struct LogRecord {
  int severity = 0;
  std::string message;
  friend bool operator==(const LogRecord& a, const LogRecord& b) {
    return a.severity == b.severity && a.message == b.message;
  }
};
std::ostream& operator<<(std::ostream& out, const LogRecord& record);

/// Captures the records of one Boost.Log channel through a real sink while it lives, with every
/// severity of that channel enabled; the channel's previous mask comes back afterwards.
class LogCapture {
public:
  explicit LogCapture(std::string channel = "relay::us_container");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  /// The records whose message contains `text`.
  std::vector<LogRecord> matching(const std::string& text) const;
  void clear();

private:
  class Backend;
  std::string m_channel;
  int m_previousMask;
  std::shared_ptr<Backend> m_backend;
  boost::shared_ptr<boost::log::sinks::synchronous_sink<Backend>> m_sink;
};

} // namespace relay::test
