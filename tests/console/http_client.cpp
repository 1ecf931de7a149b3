#include "http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>
#include <stdexcept>

namespace relay::test {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::chrono::seconds deadline{20};

tcp::endpoint endpointOf(unsigned short port) {
  return {net::ip::make_address("127.0.0.1"), port};
}

void connect(beast::tcp_stream& stream, unsigned short port) {
  stream.expires_after(deadline);
  stream.connect(endpointOf(port));
}

// Runs the io_context until its work is done; the stream's deadline bounds each operation.
void runAll(net::io_context& io) {
  io.restart();
  io.run();
}

} // namespace

HttpRequest makeRequest(http::verb method, const std::string& target, unsigned short port,
                        const std::optional<std::string>& token) {
  HttpRequest request{method, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (token) {
    request.set(http::field::authorization, "Bearer " + *token);
  }
  request.prepare_payload();
  return request;
}

HttpResponse exchange(unsigned short port, HttpRequest request) {
  net::io_context io;
  beast::tcp_stream stream(io);
  connect(stream, port);
  request.prepare_payload();
  beast::error_code failure;
  HttpResponse response;
  beast::flat_buffer buffer;
  stream.expires_after(deadline);
  http::async_write(stream, request, [&](beast::error_code error, std::size_t) {
    if (error) {
      failure = error;
      return;
    }
    stream.expires_after(deadline);
    http::async_read(stream, buffer, response,
                     [&](beast::error_code readError, std::size_t) { failure = readError; });
  });
  runAll(io);
  if (failure) {
    throw std::runtime_error("exchange with the console failed: " + failure.message());
  }
  return response;
}

std::string rawExchange(unsigned short port, const std::string& bytes, bool endSending) {
  net::io_context io;
  beast::tcp_stream stream(io);
  connect(stream, port);
  std::string received;
  stream.expires_after(deadline);
  // What the server answers before it stops reading counts, even if the rest cannot be written.
  net::async_write(stream, net::buffer(bytes), [&stream, endSending](beast::error_code error, std::size_t) {
    if (!error && endSending) {
      stream.socket().shutdown(tcp::socket::shutdown_send, error);
    }
  });
  net::async_read(stream, net::dynamic_buffer(received), [](beast::error_code, std::size_t) {});
  runAll(io);
  return received;
}

int statusOf(const std::string& raw) {
  std::istringstream in(raw);
  std::string version;
  int status = 0;
  in >> version >> status;
  return version.rfind("HTTP/1.", 0) == 0 ? status : 0;
}

EventStream::EventStream(unsigned short port, const std::optional<std::string>& token,
                         const std::optional<std::uint64_t>& lastEventId)
    : m_stream(m_io) {
  connect(m_stream, port);
  auto request = makeRequest(http::verb::get, "/api/events", port, token);
  if (lastEventId) {
    request.set("Last-Event-ID", std::to_string(*lastEventId));
  }
  m_stream.expires_after(deadline);
  http::write(m_stream, request);
  beast::error_code failure;
  net::async_read_until(m_stream, net::dynamic_buffer(m_pending), "\r\n\r\n",
                        [&](beast::error_code error, std::size_t) { failure = error; });
  runAll(m_io);
  m_status = statusOf(m_pending);
  const auto end = m_pending.find("\r\n\r\n");
  if (failure || end == std::string::npos) {
    // An answer without a stream (a refusal) is told by its status.
    return;
  }
  m_pending.erase(0, end + 4);
}

StreamEvent EventStream::next() {
  beast::error_code failure;
  if (m_pending.find("\n\n") == std::string::npos) {
    m_stream.expires_after(deadline);
    net::async_read_until(m_stream, net::dynamic_buffer(m_pending), "\n\n",
                          [&](beast::error_code error, std::size_t) { failure = error; });
    runAll(m_io);
  }
  const auto end = m_pending.find("\n\n");
  if (end == std::string::npos) {
    throw std::runtime_error("no event came: " + failure.message());
  }
  std::istringstream block(m_pending.substr(0, end));
  m_pending.erase(0, end + 2);
  StreamEvent event;
  for (std::string line; std::getline(block, line);) {
    const auto colon = line.find(": ");
    const std::string field = line.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 2);
    if (field == "id") {
      event.id = std::stoull(value);
    } else if (field == "event") {
      event.type = value;
    } else if (field == "data") {
      event.data += value;
    }
  }
  return event;
}

StreamEvent EventStream::nextOf(const std::string& type) {
  for (;;) {
    StreamEvent event = next();
    if (event.type == type) {
      return event;
    }
  }
}

bool EventStream::endsWithin(std::chrono::milliseconds wait) {
  beast::error_code failure;
  m_stream.expires_after(wait);
  std::string rest;
  net::async_read(m_stream, net::dynamic_buffer(rest),
                  [&](beast::error_code error, std::size_t) { failure = error; });
  runAll(m_io);
  return failure == net::error::eof || failure == net::error::connection_reset;
}

} // namespace relay::test
