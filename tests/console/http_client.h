#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace relay::test {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

/// A request to the console at `port`, with its Host field and, when given, the bearer token.
HttpRequest makeRequest(boost::beast::http::verb method, const std::string& target, unsigned short port,
                        const std::optional<std::string>& token = std::nullopt);

/// Sends one request on a connection of its own and reads the answer (Beast's client); throws
/// when the answer does not come within a deadline.
HttpResponse exchange(unsigned short port, HttpRequest request);

/// Writes `bytes` as they are (then ends sending, when asked), and reads until the server closes;
/// returns what was read.
std::string rawExchange(unsigned short port, const std::string& bytes, bool endSending = true);

/// The status of the first answer in raw text, 0 for none.
int statusOf(const std::string& raw);

/// One event of a stream.
struct StreamEvent {
  std::optional<std::uint64_t> id;
  std::string type;
  std::string data;
};

/// An event stream read on the test's thread, each read under a deadline.
class EventStream {
public:
  EventStream(unsigned short port, const std::optional<std::string>& token,
              const std::optional<std::uint64_t>& lastEventId = std::nullopt);
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  int status() const noexcept { return m_status; }
  /// The next event; throws when none comes within the deadline or the stream ends.
  StreamEvent next();
  /// The next event of `type`, passing over others.
  StreamEvent nextOf(const std::string& type);
  /// Whether the server ends the stream (reads to its end within the deadline).
  bool endsWithin(std::chrono::milliseconds deadline);

private:
  boost::asio::io_context m_io;
  boost::beast::tcp_stream m_stream;
  std::string m_pending;
  int m_status = 0;
};

} // namespace relay::test
