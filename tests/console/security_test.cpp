#include "console_fixture.h"

#include <boost/beast/http/field.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace http = boost::beast::http;
using relay::test::EventStream;
using relay::test::exchange;
using relay::test::makeRequest;
using relay::test::rawExchange;
using relay::test::statusOf;
using ::testing::HasSubstr;

class ConsoleSecurityTest : public relay::test::ConsoleTest {
protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    relay::us_container::ConsoleOptions options;
    options.limits.headerBytes = 4096;
    options.limits.bodyBytes = 4096;
    options.limits.requestTimeout = std::chrono::milliseconds(500);
    startConsole(std::move(options));
  }

  relay::test::HttpRequest action(const std::string& name, const std::optional<std::string>& token) {
    auto request = makeRequest(http::verb::post, "/api/actions/" + name, port(), token);
    request.set(http::field::content_type, "application/json");
    request.body() = nlohmann::json{{"name", "in::IPlain"}}.dump();
    return request;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
};

TEST_F(ConsoleSecurityTest, TokenIsMadeFreshAndOnlyItOpensActions) {
  EXPECT_EQ(token().size(), 64U);
  EXPECT_THAT(console->url(), HasSubstr("#token=" + token()));
  EXPECT_EQ(exchange(port(), action("unload-service", std::nullopt)).result_int(), 401);
  EXPECT_EQ(exchange(port(), action("unload-service", token().substr(0, 63))).result_int(), 401);
  EXPECT_EQ(exchange(port(), action("unload-service", token() + "0")).result_int(), 401);
  EXPECT_EQ(exchange(port(), action("unload-service", std::string(64, '0'))).result_int(), 401);
  std::string lastDiffers = token();
  lastDiffers.back() = lastDiffers.back() == 'a' ? 'b' : 'a';
  EXPECT_EQ(exchange(port(), action("unload-service", lastDiffers)).result_int(), 401);
  auto basic = action("unload-service", std::nullopt);
  basic.set(http::field::authorization, "Basic " + token());
  EXPECT_EQ(exchange(port(), basic).result_int(), 401);
  EXPECT_EQ(nlohmann::json::parse(get("/api/snapshot").body())["rememberedServices"].size(), 1U)
      << "no refused action ran";
  const auto accepted = exchange(port(), action("unload-service", token()));
  EXPECT_EQ(accepted.result_int(), 200);
  EXPECT_EQ(nlohmann::json::parse(get("/api/snapshot").body())["rememberedServices"].size(), 0U);
  for (const auto& record : log.records()) {
    EXPECT_THAT(record.message, Not(HasSubstr(token())));
  }
}

TEST_F(ConsoleSecurityTest, HostMustBeTheServersOwn) {
  struct Case {
    std::string host;
    int status;
  };
  const std::vector<Case> cases{
      {host(), 200},
      {"localhost:" + std::to_string(port()), 200},
      {"LOCALHOST:" + std::to_string(port()), 200},
      {"attacker.example:" + std::to_string(port()), 421},
      {"attacker.example", 421},
      {"127.0.0.1", 421},
      {"127.0.0.1:1", 421},
      {"127.0.0.2:" + std::to_string(port()), 421},
      {"127.0.0.1:" + std::to_string(port()) + "0", 421},
      {"[::1]:" + std::to_string(port()), 421},
      {"127.0.0.1:", 421},
      {"", 421},
  };
  for (const auto& item : cases) {
    auto request = makeRequest(http::verb::get, "/api/snapshot", port(), token());
    request.set(http::field::host, item.host);
    EXPECT_EQ(exchange(port(), request).result_int(), item.status) << item.host;
  }
  auto none = makeRequest(http::verb::get, "/healthz", port());
  none.erase(http::field::host);
  EXPECT_EQ(exchange(port(), none).result_int(), 400);
  auto twice = makeRequest(http::verb::get, "/healthz", port());
  twice.insert(http::field::host, "attacker.example");
  EXPECT_EQ(exchange(port(), twice).result_int(), 400);
}

TEST_F(ConsoleSecurityTest, ActionsFromAnotherOriginOrSiteAreRefused) {
  struct Case {
    std::string field;
    std::string value;
    int status;
  };
  const std::vector<Case> cases{
      {"Origin", "http://" + host(), 200},
      {"Origin", "http://attacker.example", 403},
      {"Origin", "null", 403},
      {"Origin", "https://" + host(), 403},
      {"Origin", "http://" + host() + ".attacker.example", 403},
      {"Sec-Fetch-Site", "same-origin", 200},
      {"Sec-Fetch-Site", "cross-site", 403},
      {"Sec-Fetch-Site", "same-site", 403},
  };
  for (const auto& item : cases) {
    auto request = action("load-service", token());
    request.set(item.field, item.value);
    const auto response = exchange(port(), request);
    EXPECT_EQ(response.result_int(), item.status) << item.field << ": " << item.value;
    EXPECT_TRUE(response["Access-Control-Allow-Origin"].empty());
  }
}

TEST_F(ConsoleSecurityTest, AnswersCarryThePolicyAndNoCachingOrCors) {
  for (const std::string target :
       {"/api/snapshot", "/metrics", "/api/logs", "/api/configurations", "/nowhere"}) {
    auto request = makeRequest(http::verb::get, target, port());
    request.set(http::field::origin, "http://attacker.example");
    const auto response = exchange(port(), request);
    EXPECT_EQ(response["X-Content-Type-Options"], "nosniff") << target;
    EXPECT_EQ(response[http::field::cache_control], "no-store") << target;
    EXPECT_THAT(std::string(response["Content-Security-Policy"]), HasSubstr("default-src 'none'")) << target;
    EXPECT_TRUE(response["Access-Control-Allow-Origin"].empty()) << target;
    // Another site's page may not embed an answer, as an image of the graph say.
    EXPECT_EQ(response["Cross-Origin-Resource-Policy"], "same-origin") << target;
  }
}

// Every local user can reach a loopback port: the views need the token there too, while the page
// (which has it in its URL fragment) and health stay open.
TEST_F(ConsoleSecurityTest, ReadsNeedTheTokenOnLoopbackToo) {
  for (const std::string target :
       {"/api/snapshot", "/api/graph.svg", "/api/logs", "/api/configurations", "/metrics", "/api/events"}) {
    const auto refused = get(target, false);
    EXPECT_EQ(refused.result_int(), 401) << target;
    EXPECT_EQ(refused[http::field::www_authenticate], "Bearer realm=\"relay console\"") << target;
    EXPECT_FALSE(refused.keep_alive()) << target;
  }
  EXPECT_EQ(get("/api/snapshot", true).result_int(), 200);
  EXPECT_EQ(get("/healthz", false).result_int(), 200);
  EXPECT_EQ(get("/", false).result_int(), 200);
  EventStream without(port(), std::nullopt);
  EXPECT_EQ(without.status(), 401);
}

TEST_F(ConsoleSecurityTest, MarkupInAManifestStaysAValue) {
  const long id = bundleNamed("cs_markup")["id"];
  const auto response = get("/api/bundles/" + std::to_string(id));
  EXPECT_EQ(response[http::field::content_type], "application/json");
  EXPECT_EQ(response["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(nlohmann::json::parse(response.body())["manifest"]["ax"]["note"],
            "<script>alert('owned')</script><img src=x onerror=alert(1)>");
}

TEST_F(ConsoleSecurityTest, HostileRequestsAreRefusedWithoutHarm) {
  const std::string h = "Host: " + host() + "\r\n";
  const std::string auth = "Authorization: Bearer " + token() + "\r\n";
  std::string chunks;
  for (int index = 0; index < 64; ++index) {
    chunks += "100\r\n" + std::string(256, 'x') + "\r\n";
  }
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const std::vector<Case> cases{
      {"not HTTP", "GARBAGE\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"bad version", "GET / HTTP/X.Y\r\n" + h + "\r\n", 400},
      {"bad method", "G@T / HTTP/1.1\r\n" + h + "\r\n", 400},
      {"control bytes in the target", std::string("GET /a\x01 HTTP/1.1\r\n") + h + "\r\n", 400},
      {"absolute target", "GET http://attacker.example/ HTTP/1.1\r\n" + h + "\r\n", 400},
      {"asterisk target", "OPTIONS * HTTP/1.1\r\n" + h + "\r\n", 400},
      {"dot segments", "GET /api/../metrics HTTP/1.1\r\n" + h + "\r\n", 404},
      {"encoded dot segments", "GET /%2e%2e/etc/passwd HTTP/1.1\r\n" + h + "\r\n", 404},
      {"double slash", "GET //api/snapshot HTTP/1.1\r\n" + h + "\r\n", 404},
      {"id with sign", "GET /api/bundles/-1 HTTP/1.1\r\n" + h + "\r\n", 404},
      {"id with exponent", "GET /api/bundles/1e3 HTTP/1.1\r\n" + h + "\r\n", 404},
      {"huge id", "GET /api/bundles/99999999999999999999999 HTTP/1.1\r\n" + h + "\r\n", 404},
      {"unknown action",
       "POST /api/actions/format-disk HTTP/1.1\r\n" + h + auth + "Content-Length: 0\r\n\r\n", 404},
      {"wrong method", "DELETE /api/snapshot HTTP/1.1\r\n" + h + "\r\n", 405},
      {"read of an action", "GET /api/actions/restart HTTP/1.1\r\n" + h + "\r\n", 405},
      {"write to the configurations",
       "POST /api/configurations HTTP/1.1\r\n" + h + auth + "Content-Length: 2\r\n\r\n{}", 405},
      {"configurations without the token", "GET /api/configurations HTTP/1.1\r\n" + h + "\r\n", 401},
      {"configurations with a wrong token",
       "GET /api/configurations HTTP/1.1\r\n" + h + "Authorization: Bearer " + std::string(64, 'f') +
           "\r\n\r\n",
       401},
      {"a configuration by path", "GET /api/configurations/relay.test HTTP/1.1\r\n" + h + auth + "\r\n", 404},
      {"preflight",
       "OPTIONS /api/actions/restart HTTP/1.1\r\n" + h + "Origin: http://attacker.example\r\n\r\n", 405},
      {"huge request line", "GET /" + std::string(8000, 'a') + " HTTP/1.1\r\n" + h + "\r\n", 431},
      {"huge header", "GET / HTTP/1.1\r\n" + h + "Cookie: " + std::string(8000, 'c') + "\r\n\r\n", 431},
      {"many headers",
       [&] {
         std::string many = "GET / HTTP/1.1\r\n" + h;
         for (int index = 0; index < 1000; ++index) {
           many += "X-" + std::to_string(index) + ": y\r\n";
         }
         return many + "\r\n";
       }(),
       431},
      {"huge body",
       "POST /api/actions/start-named HTTP/1.1\r\n" + h + auth + "Content-Length: 100000\r\n\r\n" +
           std::string(8000, 'b'),
       413},
      {"chunked body that never ends",
       "POST /api/actions/start-named HTTP/1.1\r\n" + h + auth + "Transfer-Encoding: chunked\r\n\r\n" +
           chunks,
       413},
      {"bad chunk",
       "POST /api/actions/start-named HTTP/1.1\r\n" + h + auth + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       400},
      {"body that is not JSON",
       "POST /api/actions/start-named HTTP/1.1\r\n" + h + auth +
           "Content-Type: application/json\r\nContent-Length: 3\r\n\r\n{{{",
       400},
      {"name of the wrong kind",
       "POST /api/actions/start-named HTTP/1.1\r\n" + h + auth +
           "Content-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"name\":1}",
       400},
      {"body of another type",
       "POST /api/actions/start-named HTTP/1.1\r\n" + h + auth +
           "Content-Type: text/plain\r\nContent-Length: 15\r\n\r\n{\"name\":\"x.so\"}",
       415},
      {"resume from junk", "GET /api/events HTTP/1.1\r\n" + h + auth + "Last-Event-ID: ../1\r\n\r\n", 400},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(statusOf(rawExchange(port(), item.bytes)), item.status) << item.what;
  }
  // A path outside the directory in an action's name installs nothing.
  const auto outside = act("start-named", "../../../../etc/passwd");
  EXPECT_EQ(outside.result_int(), 409);
  EXPECT_EQ(get("/healthz").result_int(), 200);
  EXPECT_EQ(bundleNamed("in_provider")["state"], "ACTIVE");
}

TEST_F(ConsoleSecurityTest, StalledClientIsTimedOutWhileOthersAreServed) {
  // Half a request, then nothing: the request timeout closes the connection.
  const std::string answer =
      rawExchange(port(), "GET /api/snapshot HTTP/1.1\r\nHost: " + host() + "\r\n", false);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(get("/healthz").result_int(), 200);
}

TEST_F(ConsoleSecurityTest, ReadOnlyRefusesActions) {
  console.reset();
  relay::us_container::ConsoleOptions options;
  options.readOnly = true;
  startConsole(std::move(options));
  EXPECT_EQ(exchange(port(), action("unload-service", token())).result_int(), 403);
  EXPECT_EQ(get("/api/snapshot").result_int(), 200);
}

TEST_F(ConsoleSecurityTest, BeyondLoopbackReadsNeedTheTokenToo) {
  console.reset();
  relay::us_container::ConsoleOptions options;
  options.address = "0.0.0.0";
  options.token = "a-token-the-host-chose";
  startConsole(std::move(options));
  EXPECT_EQ(token(), "a-token-the-host-chose");
  EXPECT_EQ(get("/api/snapshot", false).result_int(), 401);
  EXPECT_EQ(get("/api/events", false).result_int(), 401);
  EXPECT_EQ(get("/metrics", false).result_int(), 401);
  EXPECT_EQ(get("/api/snapshot", true).result_int(), 200);
  EXPECT_EQ(get("/healthz", false).result_int(), 200);
  auto named = makeRequest(http::verb::get, "/api/snapshot", port(), token());
  named.set(http::field::host, "attacker.example:" + std::to_string(port()));
  EXPECT_EQ(exchange(port(), named).result_int(), 421);
}

TEST_F(ConsoleSecurityTest, AnEmptyTokenOrABadAddressIsRefusedAtStart) {
  relay::us_container::ConsoleOptions empty;
  empty.token = "";
  relay::us_container::Console first(dirContainer(), empty);
  EXPECT_THROW(first.start(), std::invalid_argument);
  relay::us_container::ConsoleOptions bad;
  bad.address = "not-an-address";
  relay::us_container::Console second(dirContainer(), bad);
  EXPECT_ANY_THROW(second.start());
  EXPECT_FALSE(second.running());
}

} // namespace
