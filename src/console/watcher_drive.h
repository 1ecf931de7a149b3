#pragma once

#include <relay/us_container/DirectoryWatcher.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <memory>

namespace relay::us_container::console {

/// Drives a watcher started with WatchOptions::externalLoop from the console's io_context: its
/// descriptor and its next deadline wait there, and each wake-up calls process() on one strand,
/// so one loop serves the connections and follows the directory.
class WatcherDrive {
public:
  WatcherDrive(boost::asio::io_context& io, DirectoryWatcher& watcher);
  /// Cancels the waits; the io_context's threads must have stopped before it goes.
  ~WatcherDrive();
  WatcherDrive(const WatcherDrive&) = delete;
  WatcherDrive& operator=(const WatcherDrive&) = delete;

  /// Arms the waits; does nothing when the watcher is not watching.
  void start();

private:
  void waitForEvents();
  void waitForDeadline();
  // One step of the watcher, then the deadline set anew; false once the watcher ended.
  bool step();

  DirectoryWatcher& m_watcher;
  boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
  std::unique_ptr<boost::asio::posix::stream_descriptor> m_events;
  boost::asio::steady_timer m_deadline;
  bool m_ended = false;
};

} // namespace relay::us_container::console
