#include "console_fixture.h"

#include <boost/beast/http/field.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

namespace http = boost::beast::http;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ConsoleEndpointsTest : public relay::test::ConsoleTest {
protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    relay::us_container::ConsoleOptions options;
    options.filterTable = {{"os", {"linux", false}}, {"edition", {"pro", true}}};
    startConsole(std::move(options));
  }
};

TEST_F(ConsoleEndpointsTest, SnapshotListsTheBundlesAndServicesWithTheLastEventId) {
  const auto response = get("/api/snapshot");
  ASSERT_EQ(response.result_int(), 200);
  EXPECT_EQ(response[http::field::content_type], "application/json");
  EXPECT_FALSE(response["Relay-Last-Event-Id"].empty());
  const auto snapshot = nlohmann::json::parse(response.body());
  EXPECT_EQ(bundleNamed("in_provider")["state"], "ACTIVE");
  EXPECT_EQ(bundleNamed("in_provider")["filter"]["passes"], true);
  EXPECT_EQ(snapshot["rememberedServices"], nlohmann::json::array({"in::IPlain"}));
  bool held = false;
  for (const auto& service : snapshot["services"]) {
    held = held || service["heldAs"] == nlohmann::json::array({"in::IPlain"});
  }
  EXPECT_TRUE(held);
}

TEST_F(ConsoleEndpointsTest, OneBundleComesWithItsManifestAndExplanation) {
  const long id = bundleNamed("in_provider")["id"];
  const auto response = get("/api/bundles/" + std::to_string(id));
  ASSERT_EQ(response.result_int(), 200);
  const auto bundle = nlohmann::json::parse(response.body());
  EXPECT_EQ(bundle["manifest"]["bundle.version"], "2.1.0");
  EXPECT_EQ(bundle["manifest"]["ax"]["component"]["name"], "in_provider_component");
  EXPECT_EQ(bundle["filter"]["matchedElement"], 1);
  EXPECT_THAT(bundle["explanation"].get<std::string>(), HasSubstr("edition"));
  EXPECT_EQ(get("/api/bundles/99999").result_int(), 404);
}

TEST_F(ConsoleEndpointsTest, OneServiceComesWithItsPropertiesAndUsers) {
  const auto snapshot = nlohmann::json::parse(get("/api/snapshot").body());
  long provided = -1;
  for (const auto& service : snapshot["services"]) {
    if (service["interfaces"] == nlohmann::json::array({"in::IProvided"})) {
      provided = service["id"];
    }
  }
  ASSERT_NE(provided, -1);
  const auto service = nlohmann::json::parse(get("/api/services/" + std::to_string(provided)).body());
  EXPECT_EQ(service["properties"]["rank"], 3);
  EXPECT_EQ(service["usingBundles"], nlohmann::json::array({bundleNamed("in_user")["id"]}));
  EXPECT_EQ(get("/api/services/99999").result_int(), 404);
}

TEST_F(ConsoleEndpointsTest, GraphComesAsDotAndAsSvg) {
  const auto dot = get("/api/graph.dot");
  ASSERT_EQ(dot.result_int(), 200);
  EXPECT_THAT(dot.body(), StartsWith("digraph"));
  EXPECT_THAT(dot.body(), HasSubstr("in_user"));
  const auto svg = get("/api/graph.svg");
  if (!RELAY_TEST_CONSOLE_GRAPHVIZ) {
    // Built without Graphviz: the SVG view says so, and the DOT view above has the graph.
    EXPECT_EQ(svg.result_int(), 501);
    EXPECT_THAT(svg.body(), HasSubstr("without Graphviz"));
    return;
  }
  ASSERT_EQ(svg.result_int(), 200);
  EXPECT_EQ(svg[http::field::content_type], "image/svg+xml");
  EXPECT_THAT(svg.body(), HasSubstr("<svg"));
  EXPECT_THAT(svg.body(), HasSubstr("in_user"));
}

TEST_F(ConsoleEndpointsTest, LogsHoldTheChannelsRecords) {
  act("unload-service", "in::IPlain");
  act("load-service", "in::IPlain");
  const auto logs = nlohmann::json::parse(get("/api/logs").body());
  bool found = false;
  for (const auto& record : logs["records"]) {
    found = found || record["message"].get<std::string>().find("in::IPlain") != std::string::npos;
  }
  EXPECT_TRUE(found) << logs.dump();
}

TEST_F(ConsoleEndpointsTest, MetricsAndHealth) {
  get("/nowhere");
  const auto metrics = get("/metrics");
  ASSERT_EQ(metrics.result_int(), 200);
  EXPECT_THAT(metrics[http::field::content_type], StartsWith("text/plain; version=0.0.4"));
  EXPECT_THAT(metrics.body(), HasSubstr("relay_bundles{state=\"ACTIVE\"} 4\n"));
  EXPECT_THAT(metrics.body(), HasSubstr("relay_held_services 1\n"));
  EXPECT_THAT(metrics.body(), HasSubstr("relay_remembered_service_names 1\n"));
  EXPECT_THAT(metrics.body(), HasSubstr("relay_watch_events_total{kind=\"started\"} 0\n"));
  EXPECT_THAT(metrics.body(), HasSubstr("relay_console_requests_total{status=\"404\"} 1\n"));
  const auto health = get("/healthz");
  ASSERT_EQ(health.result_int(), 200);
  EXPECT_EQ(nlohmann::json::parse(health.body())["status"], "ok");
}

TEST_F(ConsoleEndpointsTest, PageIsSelfContainedUnderANoncePolicy) {
  const auto page = get("/");
  ASSERT_EQ(page.result_int(), 200);
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  const std::string policy(page["Content-Security-Policy"]);
  EXPECT_THAT(policy, HasSubstr("default-src 'none'"));
  EXPECT_THAT(policy, HasSubstr("script-src 'nonce-"));
  const std::string nonce = policy.substr(policy.find("'nonce-") + 7, 32);
  EXPECT_THAT(page.body(), HasSubstr("<script nonce=\"" + nonce + "\">"));
  EXPECT_THAT(page.body(), Not(HasSubstr("src=\"http")));
  EXPECT_THAT(page.body(), Not(HasSubstr("innerHTML")));
  EXPECT_NE(get("/")["Content-Security-Policy"], policy) << "each page has a nonce of its own";
}

TEST_F(ConsoleEndpointsTest, ActionsRunThroughTheContainerAndAnswerWithTheirRecords) {
  const auto restarted = actOn("restart", idOf("in_provider"));
  ASSERT_EQ(restarted.result_int(), 200) << restarted.body();
  const auto outcome = nlohmann::json::parse(restarted.body());
  EXPECT_EQ(outcome["ok"], true);
  EXPECT_EQ(bundleNamed("in_provider")["state"], "ACTIVE");

  const auto stopped = nlohmann::json::parse(actOn("stop", idOf("in_user")).body());
  EXPECT_EQ(stopped["ok"], true);
  EXPECT_EQ(bundleNamed("in_user")["state"], "RESOLVED");
  EXPECT_EQ(nlohmann::json::parse(actOn("start", idOf("in_user")).body())["ok"], true);
  EXPECT_EQ(bundleNamed("in_user")["state"], "ACTIVE");

  EXPECT_EQ(nlohmann::json::parse(act("unload-service", "in::IPlain").body())["ok"], true);
  EXPECT_EQ(nlohmann::json::parse(get("/api/snapshot").body())["rememberedServices"],
            nlohmann::json::array());
  const auto loaded = nlohmann::json::parse(act("load-service", "in::IPlain").body());
  EXPECT_EQ(loaded["ok"], true);
  ASSERT_EQ(loaded["records"].size(), 1U) << loaded.dump();
  EXPECT_THAT(loaded["records"][0]["message"].get<std::string>(), HasSubstr("in::IPlain"));
  EXPECT_EQ(loaded["records"][0]["severity"], "info");
  EXPECT_EQ(nlohmann::json::parse(get("/api/snapshot").body())["rememberedServices"],
            nlohmann::json::array({"in::IPlain"}));

  const auto failed = nlohmann::json::parse(act("load-service", "(broken").body());
  EXPECT_EQ(failed["ok"], false);
  EXPECT_FALSE(failed["reason"].get<std::string>().empty());

  EXPECT_EQ(nlohmann::json::parse(act("unload").body())["ok"], true);
  EXPECT_EQ(bundleNamed("in_user")["state"], "RESOLVED");
  EXPECT_EQ(nlohmann::json::parse(act("reload").body())["ok"], true);
}

} // namespace
