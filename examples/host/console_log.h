#pragma once

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>

#include <atomic>
#include <memory>

namespace example_host {

/// While it lives, sends the records of the container's channel and of the bundle installer's
/// whose severity is in `mask` to standard error, one line per record with its severity, and
/// counts the container's records at error severity whatever the mask, so that the exit status
/// does not depend on what is shown.
class ConsoleLog {
public:
  explicit ConsoleLog(int mask);
  ~ConsoleLog();
  ConsoleLog(const ConsoleLog&) = delete;
  ConsoleLog& operator=(const ConsoleLog&) = delete;

  int errorCount() const noexcept { return m_errors->load(); }

private:
  using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
  int m_previousMask;
  int m_previousInstallMask;
  std::shared_ptr<std::atomic<int>> m_errors;
  boost::shared_ptr<Sink> m_sink;
};

/// The name of a severity as the console lines show it.
const char* severityName(int severity);

} // namespace example_host
