#pragma once

#include "console/console_state.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <thread>
#include <vector>

namespace relay::us_container::console {

/// The listening socket and the threads that serve its connections.
class HttpServer {
public:
  /// Binds and listens at the options' address and port; throws when it cannot.
  explicit HttpServer(ConsoleState& state);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  unsigned short port() const;
  /// The loop the serving threads run, for other waits to share.
  boost::asio::io_context& io() noexcept { return m_io; }
  void start(unsigned threads);
  /// Stops the threads after the handlers they run; the connections close when the server goes.
  void stop() noexcept;

private:
  void accept();
  void serve() noexcept;

  ConsoleState& m_state;
  boost::asio::io_context m_io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::steady_timer m_retry;
  std::vector<std::thread> m_threads;
};

} // namespace relay::us_container::console
