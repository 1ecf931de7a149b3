#include "console_fixture.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

class ConsoleLoadTest : public relay::test::ConsoleTest {};

// One client's snapshot request, run on the shared io_context.
struct Client {
  Client(net::io_context& io, unsigned short port, const std::string& token)
      : stream(io), request(relay::test::makeRequest(http::verb::get, "/api/snapshot", port, token)),
        endpoint(net::ip::make_address("127.0.0.1"), port) {}

  void run() {
    stream.expires_after(std::chrono::seconds(60));
    stream.async_connect(endpoint, [this](beast::error_code error) {
      if (error) {
        return;
      }
      http::async_write(stream, request, [this](beast::error_code written, std::size_t) {
        if (written) {
          return;
        }
        http::async_read(stream, buffer, response, [](beast::error_code, std::size_t) {});
      });
    });
  }

  beast::tcp_stream stream;
  relay::test::HttpRequest request;
  net::ip::tcp::endpoint endpoint;
  beast::flat_buffer buffer;
  relay::test::HttpResponse response;
};

TEST_F(ConsoleLoadTest, TwoHundredConcurrentClientsAreAllServed) {
  relay::us_container::ConsoleOptions options;
  options.threads = 4;
  startConsole(std::move(options));
  net::io_context io;
  std::vector<std::unique_ptr<Client>> clients;
  for (int index = 0; index < 200; ++index) {
    clients.push_back(std::make_unique<Client>(io, port(), token()));
    clients.back()->run();
  }
  io.run();
  for (const auto& client : clients) {
    ASSERT_EQ(client->response.result_int(), 200);
    EXPECT_EQ(nlohmann::json::parse(client->response.body())["bundles"].size(), 4U);
  }
}

TEST_F(ConsoleLoadTest, AConnectionBeyondTheLimitIsAnswered503) {
  relay::us_container::ConsoleOptions options;
  options.limits.connections = 2;
  startConsole(std::move(options));
  net::io_context io;
  // Two kept-alive connections that showed the token are open on the server's side; one without it
  // would make room for the next.
  std::vector<std::unique_ptr<beast::tcp_stream>> open;
  for (int index = 0; index < 2; ++index) {
    open.push_back(std::make_unique<beast::tcp_stream>(io));
    open.back()->connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port()));
    http::write(*open.back(), relay::test::makeRequest(http::verb::get, "/healthz", port(), token()));
    beast::flat_buffer buffer;
    relay::test::HttpResponse response;
    http::read(*open.back(), buffer, response);
    ASSERT_EQ(response.result_int(), 200);
  }
  EXPECT_EQ(get("/healthz").result_int(), 503);
  open.clear();
}

} // namespace
