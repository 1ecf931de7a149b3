#include "console/watcher_drive.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/system/error_code.hpp>

#include <unistd.h>

namespace relay::us_container::console {

WatcherDrive::WatcherDrive(boost::asio::io_context& io, DirectoryWatcher& watcher)
    : m_watcher(watcher), m_strand(boost::asio::make_strand(io)), m_deadline(m_strand) {}

WatcherDrive::~WatcherDrive() {
  boost::system::error_code ignored;
  if (m_events) {
    m_events->cancel(ignored);
  }
  m_deadline.cancel();
}

void WatcherDrive::start() {
  if (!m_watcher.watching()) {
    return;
  }
  // A descriptor of its own, since the stream closes what it holds; both read the same events.
  if (const int descriptor = m_watcher.descriptor(); descriptor >= 0) {
    const int own = ::dup(descriptor);
    if (own >= 0) {
      m_events = std::make_unique<boost::asio::posix::stream_descriptor>(m_strand, own);
      waitForEvents();
    }
  }
  // Changes the start found not ready yet may be due already.
  boost::asio::post(m_strand, [this] { step(); });
}

void WatcherDrive::waitForEvents() {
  m_events->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       boost::asio::bind_executor(m_strand, [this](const boost::system::error_code& error) {
                         if (!error && step()) {
                           waitForEvents();
                         }
                       }));
}

void WatcherDrive::waitForDeadline() {
  const auto deadline = m_watcher.nextDeadline();
  if (!deadline) {
    m_deadline.cancel();
    return;
  }
  m_deadline.expires_at(*deadline);
  m_deadline.async_wait(boost::asio::bind_executor(m_strand, [this](const boost::system::error_code& error) {
    if (!error) {
      step();
    }
  }));
}

bool WatcherDrive::step() {
  if (m_ended) {
    return false;
  }
  if (!m_watcher.process()) {
    m_ended = true;
    boost::system::error_code ignored;
    if (m_events) {
      m_events->cancel(ignored);
    }
    m_deadline.cancel();
    return false;
  }
  waitForDeadline();
  return true;
}

} // namespace relay::us_container::console
