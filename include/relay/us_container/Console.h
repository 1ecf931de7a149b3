#pragma once

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/console_export.h>
#include <relay/us_container/follow.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace relay::us_container {

/// What one client may cost the console.
struct ConsoleLimits {
  std::size_t connections = 256;      ///< open connections; one more is answered 503 and closed at once
  std::size_t headerBytes = 8 * 1024; ///< request line and fields; more is answered 431
  std::size_t bodyBytes = 16 * 1024;  ///< a request's body; more is answered 413
  /// How long a connection may wait before its next request begins.
  std::chrono::milliseconds idleTimeout{30000};
  /// How long a request may take to arrive once begun, and an answer or event to be taken.
  std::chrono::milliseconds requestTimeout{10000};
  /// Bytes waiting for one event stream's client; a client that falls that far behind is dropped,
  /// and told `missed` when it comes back for events no longer kept.
  std::size_t streamBytes = 1024 * 1024;
  /// How long an action's request waits for its outcome; past it the answer (202) says that the
  /// action still runs, and its outcome comes as an event.
  std::chrono::milliseconds actionAnswer{10000};
  /// How long a read waits for a snapshot newer than the container's last change; past it, it
  /// answers from the latest one, with the field Relay-Snapshot-Stale.
  std::chrono::milliseconds freshSnapshot{2000};
};

struct ConsoleOptions {
  /// The address to listen on. Any other than a loopback address is warned about on standard error
  /// and in the log: the token then travels over plain HTTP.
  std::string address = "127.0.0.1";
  /// 0 picks a free port; port() says which.
  unsigned short port = 0;
  /// The bearer token every action needs; made at start() from the system's random source when
  /// none is given.
  std::optional<std::string> token;
  /// The table the views judge the filter lists by.
  FilterTable filterTable;
  /// A watcher whose events the console streams and counts; it must outlive the console's start.
  /// One started with WatchOptions::externalLoop is driven by the console's own loop while the
  /// console serves: its descriptor and deadline wait on the serving threads' io_context.
  DirectoryWatcher* watcher = nullptr;
  /// A follower whose events (a held service that left or was held) the console streams and
  /// counts beside the watcher's; it must outlive the console.
  FollowRegistrations* follow = nullptr;
  /// Refuses every action (403).
  bool readOnly = false;
  ConsoleLimits limits;
  /// Events kept for clients that reconnect, and log records kept for the records view.
  std::size_t eventBuffer = 1024;
  /// Bytes of the events kept for clients that reconnect; the oldest go first beyond it.
  std::size_t eventBufferBytes = 4 * 1024 * 1024;
  std::size_t logRecords = 512;
  /// Threads that serve the connections.
  unsigned threads = 2;
};

/// A web console over a container: its page, JSON views, metrics, a stream of live events, and
/// actions that go through the container's own methods. It serves on threads of its own between
/// start() and stop(); no exception of a client's making leaves them.
class RELAY_CONSOLE_EXPORT Console {
public:
  Console(MicroServicesContainer& container, ConsoleOptions options = {});
  /// Stops serving.
  ~Console();

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&&) = delete;
  Console& operator=(Console&&) = delete;

  /// Listens and serves. Throws when the address cannot be bound or the token cannot be made,
  /// std::logic_error when already serving. After stop() it may be called again.
  void start();
  /// Closes every connection, event streams included, and waits for the serving threads; an
  /// action under way is finished first. Does nothing when not serving.
  void stop();
  bool running() const noexcept;

  /// The port listened on (after start()).
  unsigned short port() const noexcept;
  /// The bearer token (after start()). A secret: the console never logs it.
  std::string token() const;
  /// The page's address with the token in its fragment, which browsers never send to a server.
  std::string url() const;

private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace relay::us_container
