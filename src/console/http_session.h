#pragma once

#include "console/console_state.h"
#include "console/responses.h"
#include "console/router.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace relay::us_container::console {

/// One client connection: requests read under the limits, answered in order, and at most one
/// event stream, after which the connection only carries events. Its handlers run on the
/// connection's strand and let nothing out.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(boost::asio::ip::tcp::socket socket, ConsoleState& state);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void run();
  /// Whether a request of this connection carried the token.
  bool authenticated() const noexcept { return m_authenticated.load(); }
  /// Closes the connection on its strand.
  void evict();

private:
  void awaitRequest();
  void onFirstBytes(boost::beast::error_code error, std::size_t bytes);
  void readRequest();
  void onRequest(boost::beast::error_code error);
  void awaitAnswer(Deferred deferred);
  void answered(std::uint64_t request, Response response);
  void send(Response response, bool closeAfter);
  void onSent(bool closeAfter, boost::beast::error_code error);
  void linger();
  void drain();
  void openStream(const std::optional<std::uint64_t>& after);
  void watchForClose();
  void queue(std::string text);
  void writeNext();
  void close() noexcept;

  boost::beast::tcp_stream m_stream;
  ConsoleState& m_state;
  boost::beast::flat_buffer m_buffer;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
  std::shared_ptr<Response> m_response;
  std::optional<std::size_t> m_subscription;
  std::deque<std::string> m_outbox;
  std::size_t m_outboxBytes = 0;
  bool m_writing = false;
  bool m_unauthorized = false;
  std::atomic<bool> m_authenticated{false};
  bool m_closed = false;
  std::array<char, 512> m_discard{};
  // A deferred answer: the request it belongs to (counted), whether it is still awaited, and the
  // timer of its bound.
  boost::asio::steady_timer m_answerTimer;
  std::uint64_t m_requests = 0;
  bool m_awaiting = false;
};

/// Answers 503 to a connection beyond the limit as far as its socket takes it at once, and closes
/// it at once: a refused connection holds no descriptor while its client waits.
void refuseConnection(boost::asio::ip::tcp::socket socket);

} // namespace relay::us_container::console
