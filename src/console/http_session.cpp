#include "console/http_session.h"

#include "console/router.h"
#include "console/token.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <exception>
#include <sstream>
#include <string>
#include <utility>

namespace relay::us_container::console {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

namespace {

std::string eventText(const Event& event) {
  return "id: " + std::to_string(event.id) + "\nevent: " + event.type + "\ndata: " + event.data + "\n\n";
}

std::string streamHeader() {
  return std::string("HTTP/1.1 200 OK\r\n"
                     "Content-Type: text/event-stream; charset=utf-8\r\n"
                     "Cache-Control: no-store\r\n"
                     "X-Content-Type-Options: nosniff\r\n"
                     "Cross-Origin-Resource-Policy: same-origin\r\n"
                     "Content-Security-Policy: ") +
         apiPolicy +
         "\r\n"
         "Connection: close\r\n\r\n";
}

// Runs a handler's body so that nothing it throws leaves the serving thread.
template <class Body> void guarded(HttpSession& session, Body&& body, void (HttpSession::*close)() noexcept) {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    (session.*close)();
  }
}

} // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, ConsoleState& state)
    : m_stream(std::move(socket)), m_state(state),
      m_buffer(state.options.limits.headerBytes + state.options.limits.bodyBytes + 1024),
      m_answerTimer(m_stream.get_executor()) {
  ++m_state.connections;
}

HttpSession::~HttpSession() {
  if (m_subscription) {
    m_state.hub.unsubscribe(*m_subscription);
  }
  --m_state.connections;
}

void HttpSession::run() {
  net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->awaitRequest(); });
}

void HttpSession::evict() {
  net::post(m_stream.get_executor(), [self = shared_from_this()] { self->close(); });
}

void HttpSession::awaitRequest() {
  if (m_buffer.size() > 0) {
    readRequest();
    return;
  }
  // Waiting for a request is idle time; once its first bytes came, the whole request has the
  // request timeout.
  m_stream.expires_after(m_state.options.limits.idleTimeout);
  m_stream.async_read_some(m_buffer.prepare(1024),
                           [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                             self->onFirstBytes(error, bytes);
                           });
}

void HttpSession::onFirstBytes(beast::error_code error, std::size_t bytes) {
  if (error) {
    close();
    return;
  }
  m_buffer.commit(bytes);
  readRequest();
}

void HttpSession::readRequest() {
  m_parser.emplace();
  m_parser->header_limit(static_cast<std::uint32_t>(m_state.options.limits.headerBytes));
  m_parser->body_limit(m_state.options.limits.bodyBytes);
  m_stream.expires_after(m_state.options.limits.requestTimeout);
  http::async_read(
      m_stream, m_buffer, *m_parser,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRequest(error); });
}

void HttpSession::onRequest(beast::error_code error) {
  guarded(
      *this,
      [&] {
        if (error == http::error::header_limit) {
          m_state.metrics.countRequest(431);
          send(errorResponse(11, false, http::status::request_header_fields_too_large,
                             "the header is too large"),
               true);
          return;
        }
        if (error == http::error::body_limit || error == http::error::buffer_overflow) {
          m_state.metrics.countRequest(413);
          send(errorResponse(11, false, http::status::payload_too_large, "the body is too large"), true);
          return;
        }
        if (error == beast::error::timeout || error == http::error::end_of_stream ||
            error == net::error::eof || error == net::error::connection_reset ||
            error == net::error::operation_aborted) {
          close();
          return;
        }
        if (error) {
          m_state.metrics.countRequest(400);
          send(errorResponse(11, false, http::status::bad_request, "malformed request"), true);
          return;
        }
        const Request request = m_parser->release();
        constexpr std::string_view bearer = "Bearer ";
        const std::string_view authorization = request[http::field::authorization];
        if (authorization.size() > bearer.size() && authorization.substr(0, bearer.size()) == bearer &&
            sameSecret(authorization.substr(bearer.size()), m_state.settings.token)) {
          m_authenticated = true;
        }
        Reply reply = route(m_state, request);
        if (reply.deferred) {
          awaitAnswer(std::move(*reply.deferred));
          return;
        }
        if (reply.stream) {
          m_state.metrics.countRequest(200);
          openStream(reply.after);
          return;
        }
        m_state.metrics.countRequest(static_cast<int>(reply.response.result_int()));
        // A client without the token keeps no connection: it is closed once answered.
        m_unauthorized = reply.response.result() == http::status::unauthorized;
        const bool closeAfter = m_unauthorized || !reply.response.keep_alive();
        send(std::move(reply.response), closeAfter);
      },
      &HttpSession::close);
}

void HttpSession::awaitAnswer(Deferred deferred) {
  // The next request is read once this one is answered, so that answers keep the requests' order.
  const std::uint64_t request = ++m_requests;
  m_awaiting = true;
  m_answerTimer.expires_after(deferred.bound);
  // The timer's handler holds the connection until the bound, so that the answer finds it.
  m_answerTimer.async_wait(
      [self = shared_from_this(), request, late = std::move(deferred.late)](beast::error_code error) {
        if (!error && self->m_awaiting && request == self->m_requests) {
          guarded(
              *self, [&] { self->answered(request, late()); }, &HttpSession::close);
        }
      });
  std::weak_ptr<HttpSession> weak = weak_from_this();
  auto executor = m_stream.get_executor();
  deferred.begin([weak, executor, request](Response response) {
    net::post(executor, [weak, request, response = std::move(response)]() mutable {
      if (const auto self = weak.lock()) {
        guarded(
            *self, [&] { self->answered(request, std::move(response)); }, &HttpSession::close);
      }
    });
  });
}

void HttpSession::answered(std::uint64_t request, Response response) {
  if (m_closed || !m_awaiting || request != m_requests) {
    return;
  }
  m_awaiting = false;
  m_answerTimer.cancel();
  m_state.metrics.countRequest(static_cast<int>(response.result_int()));
  const bool closeAfter = !response.keep_alive();
  send(std::move(response), closeAfter);
}

void HttpSession::send(Response response, bool closeAfter) {
  if (closeAfter) {
    response.keep_alive(false);
  }
  m_response = std::make_shared<Response>(std::move(response));
  m_stream.expires_after(m_state.options.limits.requestTimeout);
  http::async_write(m_stream, *m_response,
                    [self = shared_from_this(), closeAfter](beast::error_code error, std::size_t) {
                      self->onSent(closeAfter, error);
                    });
}

void HttpSession::onSent(bool closeAfter, beast::error_code error) {
  m_response.reset();
  if (error) {
    close();
    return;
  }
  if (m_unauthorized) {
    // The request was read whole, so nothing unread makes the close a reset.
    close();
    return;
  }
  if (closeAfter) {
    linger();
    return;
  }
  guarded(
      *this, [&] { awaitRequest(); }, &HttpSession::close);
}

void HttpSession::linger() {
  // Closing with unread bytes would reset the connection, and the client could lose the answer:
  // what it still sends is read and dropped until it closes or the request timeout ends.
  beast::error_code ignored;
  m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  m_stream.expires_after(m_state.options.limits.requestTimeout);
  drain();
}

void HttpSession::drain() {
  m_stream.async_read_some(net::buffer(m_discard),
                           [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) {
                               self->close();
                             } else {
                               guarded(
                                   *self, [&] { self->drain(); }, &HttpSession::close);
                             }
                           });
}

void HttpSession::openStream(const std::optional<std::uint64_t>& after) {
  // Events reach the connection on its strand; one that went meanwhile drops them.
  std::weak_ptr<HttpSession> weak = weak_from_this();
  auto executor = m_stream.get_executor();
  auto [handle, replay] = m_state.hub.subscribe(after, [weak, executor](const Event& event) {
    net::post(executor, [weak, text = eventText(event)]() mutable {
      if (const auto self = weak.lock()) {
        self->queue(std::move(text));
      }
    });
  });
  m_subscription = handle;
  queue(streamHeader());
  // The replay takes at most half the stream's bound, newest first, so that a client coming back
  // from far behind is told what it missed rather than dropped again.
  std::size_t first = replay.events.size();
  for (std::size_t bytes = 0; first > 0; --first) {
    bytes += eventText(replay.events[first - 1]).size();
    if (bytes > m_state.options.limits.streamBytes / 2) {
      break;
    }
  }
  if (replay.missed || first > 0) {
    queue("event: missed\ndata: {\"after\":" + std::to_string(after.value_or(0)) + "}\n\n");
  }
  for (std::size_t index = first; index < replay.events.size(); ++index) {
    queue(eventText(replay.events[index]));
  }
  watchForClose();
}

void HttpSession::watchForClose() {
  // A stream's client sends nothing more; what it sends is dropped, and its end ends the stream.
  m_stream.socket().async_read_some(net::buffer(m_discard),
                                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                                      if (error) {
                                        self->close();
                                      } else {
                                        guarded(
                                            *self, [&] { self->watchForClose(); }, &HttpSession::close);
                                      }
                                    });
}

void HttpSession::queue(std::string text) {
  if (m_closed) {
    return;
  }
  // A client that takes no events while they pile up is dropped rather than kept in memory; when
  // it comes back, events no longer kept are reported missed.
  if (m_outboxBytes + text.size() > m_state.options.limits.streamBytes && !m_outbox.empty()) {
    close();
    return;
  }
  m_outboxBytes += text.size();
  m_outbox.push_back(std::move(text));
  if (!m_writing) {
    writeNext();
  }
}

void HttpSession::writeNext() {
  if (m_closed || m_outbox.empty()) {
    m_writing = false;
    return;
  }
  m_writing = true;
  // A client that takes no bytes for the request timeout is stalled, and dropped.
  m_stream.expires_after(m_state.options.limits.requestTimeout);
  net::async_write(m_stream, net::buffer(m_outbox.front()),
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     if (error) {
                       self->close();
                       return;
                     }
                     self->m_outboxBytes -= self->m_outbox.front().size();
                     self->m_outbox.pop_front();
                     guarded(
                         *self, [&] { self->writeNext(); }, &HttpSession::close);
                   });
}

void HttpSession::close() noexcept {
  if (m_closed) {
    return;
  }
  m_closed = true;
  if (m_subscription) {
    m_state.hub.unsubscribe(*m_subscription);
    m_subscription.reset();
  }
  beast::error_code ignored;
  m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  m_stream.socket().close(ignored);
}

void refuseConnection(net::ip::tcp::socket socket) {
  std::ostringstream text;
  text << makeResponse(11, false, http::status::service_unavailable, "application/json",
                       "{\"error\":\"too many connections\"}");
  const std::string answer = text.str();
  beast::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(net::buffer(answer), ignored);
  socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

} // namespace relay::us_container::console
