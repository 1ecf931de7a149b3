#include "console_fixture.h"

#include <relay/us_container/configurations.h>

#include <boost/beast/http/field.hpp>

#include <cppmicroservices/Bundle.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

namespace http = boost::beast::http;
namespace us = relay::us_container;

class ConsoleConfigurationsTest : public relay::test::ConsoleTest {
protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    startConsole();
  }

  nlohmann::json configurations() {
    const auto response = get("/api/configurations");
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response[http::field::content_type], "application/json");
    return nlohmann::json::parse(response.body());
  }
};

TEST_F(ConsoleConfigurationsTest, WithoutConfigurationAdminNoneIsAvailable) {
  const auto answer = configurations();
  EXPECT_EQ(answer["available"], false);
  EXPECT_EQ(answer["configurations"], nlohmann::json::array());
}

TEST_F(ConsoleConfigurationsTest, ListsEachConfigurationWithItsPropertiesAsValues) {
#ifndef RELAY_TEST_CONFIGURATION_ADMIN
  GTEST_SKIP() << "this framework has no ConfigurationAdmin bundle";
#else
  for (auto& bundle : context.InstallBundles(RELAY_TEST_CONFIGURATION_ADMIN)) {
    bundle.Start();
  }
  const auto set =
      us::setConfiguration(dirContainer(), "relay.test.console",
                           {{"note", "<script>alert(1)</script>"}, {"count", "3"}, {"on", "true"}});
  ASSERT_TRUE(set.ok) << set.reason;
  const auto answer = configurations();
  EXPECT_EQ(answer["available"], true);
  nlohmann::json found;
  for (const auto& configuration : answer["configurations"]) {
    if (configuration["pid"] == "relay.test.console") {
      found = configuration;
    }
  }
  ASSERT_TRUE(found.is_object()) << answer.dump();
  EXPECT_FALSE(found.contains("factoryPid"));
  EXPECT_EQ(found["properties"]["note"], "<script>alert(1)</script>");
  EXPECT_EQ(found["properties"]["count"], 3);
  EXPECT_EQ(found["properties"]["on"], true);

  ASSERT_TRUE(us::deleteConfiguration(dirContainer(), "relay.test.console").ok);
  const auto after = configurations();
  for (const auto& configuration : after["configurations"]) {
    EXPECT_NE(configuration["pid"], "relay.test.console");
  }
#endif
}

} // namespace
