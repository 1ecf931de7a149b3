#pragma once

#include "shell/ring.h"

#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <chrono>
#include <string>

namespace example_host::shell {

struct LogRecord {
  std::chrono::system_clock::time_point time;
  int severity = 0;
  std::string message;
};

/// While it lives, keeps the latest records of the container's channel (every severity but trace)
/// for the shell's log command, whatever --log shows on standard error.
class LogRecords {
public:
  explicit LogRecords(std::size_t capacity);
  ~LogRecords();
  LogRecords(const LogRecords&) = delete;
  LogRecords& operator=(const LogRecords&) = delete;

  const Ring<LogRecord>& ring() const noexcept { return *m_ring; }

private:
  class Backend;
  std::shared_ptr<Ring<LogRecord>> m_ring;
  int m_previousMask;
  boost::shared_ptr<boost::log::sinks::synchronous_sink<Backend>> m_sink;
};

} // namespace example_host::shell
