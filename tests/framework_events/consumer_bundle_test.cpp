/*
 * Runs ev_consumer in a live framework and checks what its tracker and its service listener
 * recorded, read back through the IConsumerLog service that can be looked up once it has started.
 * SetUp installs both bundles but starts neither, because the order of starting is what the tests
 * vary: greeters that appear later arrive as events, while those already there are found when the
 * tracker opens. A test fetches the log once and keeps the pointer, so the records can still be
 * read after the consumer has stopped.
 */
#include "framework_events/event_log.h"
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Greeter : public ev_test::IGreeter {
public:
  std::string greet() const override { return "howdy"; }
};

// ev_consumer tracks ev_provider's greeters and listens for the English ones, as a bundle written
// for the installed framework does.
class ConsumerBundleTest : public relay::test::FrameworkTest {
protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    consumer = context.InstallBundles(dir.add("ev_consumer")).at(0);
    provider = context.InstallBundles(dir.add("ev_provider")).at(0);
  }

  // Gives null while no such service is registered, so call it after consumer.Start() and assert
  // the result before using it.
  std::shared_ptr<ev_test::IConsumerLog> log() {
    const auto reference = context.GetServiceReference<ev_test::IConsumerLog>();
    return reference ? context.GetService(reference) : nullptr;
  }

  relay::test::BundleDir dir;
  cppmicroservices::Bundle consumer;
  cppmicroservices::Bundle provider;
};

TEST_F(ConsumerBundleTest, TracksTheProvidersGreetersAsTheyComeAndGo) {
  consumer.Start();
  const auto consumed = log();
  ASSERT_TRUE(consumed);
  EXPECT_THAT(consumed->tracked(), IsEmpty());
  EXPECT_EQ(consumed->best(), "");
  EXPECT_EQ(consumed->trackingCount(), 0);

  provider.Start();
  EXPECT_THAT(consumed->tracked(), ElementsAre("bonjour", "hello"));
  // "hello" was registered first, so "bonjour" wins by a higher ranking, not by age.
  EXPECT_EQ(consumed->best(), "bonjour");
  EXPECT_EQ(consumed->trackingCount(), 2);
  // The listener's filter lets through the English greeter alone; "bonjour" reaches the tracker
  // but not this list.
  EXPECT_THAT(consumed->events(), ElementsAre("REGISTERED hello"));

  provider.Stop();
  EXPECT_THAT(consumed->tracked(), IsEmpty());
  // The count goes up for removals as well: two added and two removed make 4.
  EXPECT_EQ(consumed->trackingCount(), 4);
  EXPECT_THAT(consumed->events(), ElementsAre("REGISTERED hello", "UNREGISTERING hello"));
  EXPECT_THAT(consumed->customizer(),
              ElementsAre("added hello", "added bonjour", "removed hello", "removed bonjour"));
}

TEST_F(ConsumerBundleTest, FindsTheGreetersThatCameFirstInRankingOrder) {
  provider.Start();
  consumer.Start();
  const auto consumed = log();
  ASSERT_TRUE(consumed);
  EXPECT_THAT(consumed->customizer(), ElementsAre("added bonjour", "added hello"));
  EXPECT_THAT(consumed->events(), IsEmpty());

  consumer.Stop();
  const auto calls = consumed->customizer();
  // The first two calls are the additions checked above, so the comparison below skips them;
  // without four entries begin() + 2 could run past the end.
  ASSERT_EQ(calls.size(), 4u);
  // Closing gives the services back in no promised order.
  EXPECT_THAT(std::vector<std::string>(calls.begin() + 2, calls.end()),
              testing::UnorderedElementsAre("removed bonjour", "removed hello"));
}

TEST_F(ConsumerBundleTest, HearsChangesToAGreeterThroughBothTrackerAndFilter) {
  consumer.Start();
  const auto consumed = log();
  ASSERT_TRUE(consumed);
  auto registration = context.RegisterService<ev_test::IGreeter>(
      std::make_shared<Greeter>(), {{"ev.name", std::string("howdy")}, {"ev.lang", std::string("fr")}});
  // Going from "fr" to "en" enters the listener's filter and is told as MODIFIED, not REGISTERED;
  // going on to "de" leaves it and gives MODIFIED_ENDMATCH, after which the unregistering is not
  // heard.
  registration.SetProperties({{"ev.name", std::string("howdy")}, {"ev.lang", std::string("en")}});
  registration.SetProperties({{"ev.name", std::string("howdy")}, {"ev.lang", std::string("de")}});
  registration.Unregister();

  EXPECT_THAT(consumed->events(), ElementsAre("MODIFIED howdy", "MODIFIED_ENDMATCH howdy"));
  EXPECT_THAT(consumed->customizer(),
              ElementsAre("added howdy", "modified howdy", "modified howdy", "removed howdy"));
  EXPECT_EQ(consumed->trackingCount(), 4);
}

TEST_F(ConsumerBundleTest, ItsListenerAndTrackerEndWithTheBundle) {
  consumer.Start();
  const auto consumed = log();
  ASSERT_TRUE(consumed);
  consumer.Stop();
  // A closed tracker reports -1, unlike an open one that has seen nothing, which reports 0.
  EXPECT_EQ(consumed->trackingCount(), -1);

  provider.Start();
  EXPECT_THAT(consumed->events(), IsEmpty());
  EXPECT_THAT(consumed->customizer(), IsEmpty());
}

} // namespace
