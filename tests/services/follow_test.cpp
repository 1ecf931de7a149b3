#include "services_fixture.h"
#include "support/bounded_run.h"
#include "support/json_schema.h"

#include <test_interfaces/fl_services.h>

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/events.h>
#include <relay/us_container/follow.h>
#include <relay/us_container/held_services.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::FilterTable;
using relay::us_container::FollowRegistrations;
using relay::us_container::heldServices;
using relay::us_container::heldServicesAs;
using relay::us_container::MicroServicesContainer;
using relay::us_container::WatchEvent;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = WatchEvent::Kind;

// The follower's events, as they came.
class Events {
public:
  std::function<void(const WatchEvent&)> handler() {
    return [this](const WatchEvent& event) {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(event);
    };
  }
  std::vector<WatchEvent> of(Kind kind) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<WatchEvent> found;
    std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(found),
                 [kind](const WatchEvent& event) { return event.kind == kind; });
    return found;
  }
  std::vector<WatchEvent> all() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<WatchEvent> m_events;
};

class FollowTest : public ServicesTest {
protected:
  MicroServicesContainer& container() { return dirContainer(); }

  void follow() { m_follow.emplace(container(), events.handler()); }
  void stopFollowing() { m_follow.reset(); }

  void TearDown() override {
    m_follow.reset();
    ServicesTest::TearDown();
  }

  std::shared_ptr<fl::Control> control() {
    const auto reference = context.GetServiceReference<fl::Control>();
    return reference ? context.GetService(reference) : nullptr;
  }

  // The greetings of the Users the container holds, under any name.
  std::vector<std::string> heldGreetings() {
    std::vector<std::string> greetings;
    for (const auto& user : relay::us_container::detail::objectsAs<fl::User>(heldServices(container()))) {
      greetings.push_back(user->greeting());
    }
    return greetings;
  }

  // How many services the container holds that offer `Interface`, under any name.
  template <class Interface> std::size_t heldOf() {
    return relay::us_container::detail::objectsAs<Interface>(heldServices(container())).size();
  }

  // The id filter of the one registered service of `Interface`, or "" when none is.
  template <class Interface> std::string currentIdFilter() {
    const auto reference = context.GetServiceReference<Interface>();
    return reference ? serviceIdFilter(reference) : std::string();
  }

  Events events;

private:
  std::optional<FollowRegistrations> m_follow;
};

// The class as specified holds nothing that registers after its load; following, the name is
// remembered and holds the late registration as it arrives.
class FollowLateTest : public FollowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FollowLateTest, ANameAskedForBeforeAnythingMatchedHoldsWhatRegistersLaterOnlyWhileFollowing) {
  const bool following = GetParam();
  dir.add("fl_provider");
  container().startAllBundles();
  if (following) {
    follow();
  }
  container().loadService("fl::Late");
  EXPECT_TRUE(heldServices(container(), "fl::Late").empty());
  control()->registerLate();
  EXPECT_EQ(heldServices(container(), "fl::Late").size(), following ? 1U : 0U);
  EXPECT_EQ(log.matching("Remembered service name that matches nothing yet: 'fl::Late'").size(),
            following ? 1U : 0U);
  const auto held = events.of(Kind::serviceHeld);
  ASSERT_EQ(held.size(), following ? 1U : 0U);
  if (following) {
    EXPECT_EQ(held[0].name, "fl::Late");
    EXPECT_EQ(held[0].file, "libfl_provider.so");
    EXPECT_EQ(held[0].reason,
              "service " + serviceIdText(context.GetServiceReference<fl::Late>()) + " [fl::Late] registered");
    EXPECT_TRUE(matchesSchema(relay::us_container::toJson(held[0]), "watch-event"));
  }
}

std::string modeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "following" : "notFollowing";
}

INSTANTIATE_TEST_SUITE_P(Modes, FollowLateTest, ::testing::Bool(), modeName);

// Let go inside the unregistration, before the framework takes the service back: the event comes
// while withdraw() runs, with the service no longer held. Its successor under the same name is held
// as it comes.
TEST_F(FollowTest, AHeldServiceIsLetGoAsItUnregistersAndItsSuccessorHeldAsItComes) {
  dir.add("fl_provider");
  container().startAllBundles();
  bool withdrawing = false;
  std::vector<std::pair<bool, std::size_t>> whenLeft; // withdrawing, held then
  const auto record = events.handler();
  const FollowRegistrations follow(container(), [&](const WatchEvent& event) {
    if (event.kind == Kind::serviceLeft) {
      whenLeft.emplace_back(withdrawing, heldServices(container(), "fl::Greeter").size());
    }
    record(event);
  });
  container().loadService("fl::Greeter");
  ASSERT_EQ(heldServices(container(), "fl::Greeter").size(), 1U);
  const std::string firstId = serviceIdText(context.GetServiceReference<fl::Greeter>());

  withdrawing = true;
  control()->withdraw();
  withdrawing = false;
  EXPECT_EQ(whenLeft, (std::vector<std::pair<bool, std::size_t>>{{true, 0U}}));
  EXPECT_TRUE(heldServices(container(), "fl::Greeter").empty());
  const auto left = events.of(Kind::serviceLeft);
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].name, "fl::Greeter");
  EXPECT_EQ(left[0].file, "libfl_provider.so");
  EXPECT_EQ(left[0].reason, "service " + firstId + " [fl::Greeter] unregistered");
  EXPECT_TRUE(matchesSchema(relay::us_container::toJson(left[0]), "watch-event"));

  control()->reregister();
  const auto greeters = heldServicesAs<fl::Greeter>(container(), "fl::Greeter");
  ASSERT_EQ(greeters.size(), 1U);
  EXPECT_EQ(greeters[0]->greet(), "hello 2");
  ASSERT_EQ(events.of(Kind::serviceHeld).size(), 1U);
}

// A change of properties lets go of the service under a filter that no longer matches it and holds
// it again once the filter matches, while its interface name keeps it throughout.
TEST_F(FollowTest, APropertyChangeLetsGoUnderAFilterThatNoLongerMatchesAndHoldsAgainWhenItDoes) {
  dir.add("fl_provider");
  container().startAllBundles();
  follow();
  const std::string calm = "(&(objectclass=fl::Greeter)(mood=calm))";
  container().loadService(calm);
  container().loadService("fl::Greeter");
  ASSERT_EQ(heldServices(container(), calm).size(), 1U);

  control()->setMood("angry");
  EXPECT_TRUE(heldServices(container(), calm).empty());
  EXPECT_EQ(heldServices(container(), "fl::Greeter").size(), 1U);
  const auto left = events.of(Kind::serviceLeft);
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].name, calm);
  EXPECT_THAT(left[0].reason, HasSubstr("no longer matches"));

  control()->setMood("calm");
  EXPECT_EQ(heldServices(container(), calm).size(), 1U);
  const auto held = events.of(Kind::serviceHeld);
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(held[0].name, calm);
  EXPECT_THAT(held[0].reason, HasSubstr("now matches"));
}

struct Load {
  std::string label;
  std::function<void(MicroServicesContainer&)> load;
};

std::string loadName(const ::testing::TestParamInfo<Load>& info) {
  return info.param.label;
}

class FollowLoadTest : public FollowTest, public ::testing::WithParamInterface<Load> {};

// The dependent's service gets a new id whenever its provider's does: the load-all and the
// filtered load hold it again, under its new id, and forget the old one.
TEST_P(FollowLoadTest, ADependentReRegisteredWithANewIdIsHeldAgain) {
  dir.add("fl_provider");
  dir.add("fl_dependent");
  container().startAllBundles();
  follow();
  GetParam().load(container());
  ASSERT_EQ(heldGreetings(), std::vector<std::string>{"hello 1"});
  const std::string oldGreeter = currentIdFilter<fl::Greeter>();
  const std::string oldUser = currentIdFilter<fl::User>();

  control()->reregister();
  EXPECT_EQ(heldGreetings(), std::vector<std::string>{"hello 2"});
  EXPECT_EQ(heldOf<fl::Greeter>(), 1U);
  EXPECT_EQ(heldServices(container(), currentIdFilter<fl::User>()).size(), 1U);
  EXPECT_EQ(heldServices(container(), currentIdFilter<fl::Greeter>()).size(), 1U);
  EXPECT_TRUE(heldServices(container(), oldUser).empty());
  EXPECT_TRUE(heldServices(container(), oldGreeter).empty());
  EXPECT_EQ(log.matching("Forgot service name that can no longer match: '" + oldUser + "'").size(), 1U);

  const auto held = events.of(Kind::serviceHeld);
  ASSERT_EQ(held.size(), 2U);
  std::vector<std::string> reasons;
  for (const auto& event : held) {
    reasons.push_back(event.reason);
    EXPECT_TRUE(matchesSchema(relay::us_container::toJson(event), "watch-event"));
  }
  EXPECT_THAT(reasons, ::testing::UnorderedElementsAre(HasSubstr("in place of " + oldUser),
                                                       HasSubstr("in place of " + oldGreeter)));
  EXPECT_EQ(events.of(Kind::serviceLeft).size(), 2U);

  // Again: the successor is followed as its predecessor was.
  control()->reregister();
  EXPECT_EQ(heldGreetings(), std::vector<std::string>{"hello 3"});
  EXPECT_EQ(heldOf<fl::Greeter>(), 1U);
}

// Not following, the class keeps its specified behaviour: what left is not replaced.
TEST_P(FollowLoadTest, WithoutFollowingASuccessorIsNotHeld) {
  dir.add("fl_provider");
  dir.add("fl_dependent");
  container().startAllBundles();
  GetParam().load(container());
  ASSERT_EQ(heldGreetings(), std::vector<std::string>{"hello 1"});
  control()->reregister();
  container().loadService("fl::Control");
  EXPECT_TRUE(heldGreetings().empty());
  EXPECT_EQ(heldOf<fl::Greeter>(), 0U);
}

// A restart gives back the provider's services and its dependent's; their successors, with new
// ids, are held again as they come.
TEST_P(FollowLoadTest, ARestartOrAReloadHoldsTheSuccessorsAgain) {
  dir.add("fl_provider");
  dir.add("fl_dependent");
  container().startAllBundles();
  follow();
  GetParam().load(container());
  ASSERT_EQ(heldGreetings(), std::vector<std::string>{"hello 1"});

  container().restartBundle("fl-provider");
  EXPECT_EQ(heldGreetings(), std::vector<std::string>{"hello 1"}) << "a new provider starts its count again";
  EXPECT_EQ(heldOf<fl::Greeter>(), 1U);
  EXPECT_EQ(heldOf<fl::Control>(), 1U);
  EXPECT_EQ(heldServices(container(), currentIdFilter<fl::User>()).size(), 1U);

  container().reload();
  EXPECT_EQ(heldGreetings(), std::vector<std::string>{"hello 1"});
  EXPECT_EQ(heldOf<fl::Greeter>(), 1U);
  EXPECT_EQ(heldOf<fl::Control>(), 1U);
  EXPECT_EQ(heldServices(container(), currentIdFilter<fl::User>()).size(), 1U);

  // Unloaded by the host, it is let go for good.
  container().unloadAllServices();
  control()->reregister();
  EXPECT_TRUE(heldServices(container()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Loads, FollowLoadTest,
    ::testing::Values(Load{"loadAll", [](MicroServicesContainer& container) { container.loadAllServices(); }},
                      Load{"filtered",
                           [](MicroServicesContainer& container) {
                             container.loadServices(FilterTable{{"edition", {"pro", false}}});
                           }}),
    loadName);

// The hook runs inside fl_caller's Start, on the serial path, while that bundle's own registration,
// made on a thread its Start waits for, is to be held.
class CallerHook final : public fl::Hook {
public:
  explicit CallerHook(std::function<void()> call) : m_call(std::move(call)) {}
  void started() override { m_call(); }

private:
  std::function<void()> m_call;
};

// A registration that arrives on another thread while the serial path's holder runs bundle code is
// queued, not waited for: the bundle's Start waits for that thread. It is held once the start is
// done; the activator's own calls into the container run meanwhile.
TEST_F(FollowTest, ARegistrationArrivingWhileAnActivatorCallsTheContainerIsHeldOnceTheStartIsDone) {
  const auto caller = dir.add("fl_caller");
  container().startBundle(dir.add("fl_provider"));
  follow();
  container().loadService("fl::Called");
  container().loadService("fl::Late");
  std::vector<std::size_t> calledHeldInStart;
  std::vector<std::size_t> lateHeldInStart;
  std::vector<std::size_t> greeterHeldInStart;
  auto hookRegistration = context.RegisterService<fl::Hook>(std::make_shared<CallerHook>([&] {
    // On another thread, not waited for by this one: the follower must not wait for the path.
    std::async(std::launch::async, [&] { control()->registerLate(); }).get();
    container().loadService("fl::Greeter");
    calledHeldInStart.push_back(heldServices(container(), "fl::Called").size());
    lateHeldInStart.push_back(heldServices(container(), "fl::Late").size());
    // On the path's own thread, inside bundle code: let go at once, its successor held later.
    control()->withdraw();
    greeterHeldInStart.push_back(heldServices(container(), "fl::Greeter").size());
    control()->reregister();
    greeterHeldInStart.push_back(heldServices(container(), "fl::Greeter").size());
  }));
  runBounded(kDeadlockLimit, "a start whose registrations are followed",
             [&] { container().startBundle(caller); });
  EXPECT_EQ(calledHeldInStart, std::vector<std::size_t>{0U}) << "held inside the start that made it";
  EXPECT_EQ(lateHeldInStart, std::vector<std::size_t>{0U}) << "waited for while the start ran";
  EXPECT_EQ(heldServices(container(), "fl::Called").size(), 1U);
  EXPECT_EQ(heldServices(container(), "fl::Late").size(), 1U);
  EXPECT_EQ(greeterHeldInStart, (std::vector<std::size_t>{0U, 0U}));
  const auto greeters = heldServicesAs<fl::Greeter>(container(), "fl::Greeter");
  ASSERT_EQ(greeters.size(), 1U);
  EXPECT_EQ(greeters[0]->greet(), "hello 2");
  EXPECT_EQ(events.of(Kind::serviceHeld).size(), 3U);
  EXPECT_EQ(events.of(Kind::serviceLeft).size(), 1U);
  hookRegistration.Unregister();
}

// Another thread's start, queued behind the activator, runs as the outer start ends; what that
// queued start registers is held in the same batch, before the outer call returns.
TEST_F(FollowTest, WhatAQueuedChangeRegistersIsHeldBeforeTheOuterCallReturns) {
  const auto provider = dir.add("fl_provider");
  const auto caller = dir.add("fl_caller");
  follow();
  container().loadService("fl::Greeter");
  auto hookRegistration = context.RegisterService<fl::Hook>(std::make_shared<CallerHook>(
      [&] { std::async(std::launch::async, [&] { container().startBundle(provider); }).get(); }));
  runBounded(kDeadlockLimit, "a start that another thread's start is queued behind",
             [&] { container().startBundle(caller); });
  EXPECT_EQ(heldServices(container(), "fl::Greeter").size(), 1U);
  hookRegistration.Unregister();
}

TEST_F(FollowTest, OneFollowerAtATimeAndNoneAfterItGoes) {
  dir.add("fl_provider");
  container().startAllBundles();
  follow();
  EXPECT_THROW(FollowRegistrations second(container()), std::logic_error);
  container().loadService("fl::Late");
  stopFollowing();
  control()->registerLate();
  EXPECT_TRUE(heldServices(container(), "fl::Late").empty());
  EXPECT_TRUE(events.all().empty());
  // A new one follows again, from now on.
  follow();
  control()->withdraw();
  control()->reregister();
  container().loadService("fl::Greeter");
  control()->reregister();
  EXPECT_EQ(heldServices(container(), "fl::Greeter").size(), 1U);
}

// Registrations changing on some threads while others load, reload and restart: once all is
// done, exactly the services registered now are held, each under the names that match it.
TEST_F(FollowTest, ConcurrentRegistrationsAndContainerCallsLeaveExactlyTheLiveServicesHeld) {
  dir.add("fl_provider");
  dir.add("fl_dependent");
  container().startAllBundles();
  follow();
  container().loadAllServices();
  container().loadService("fl::Greeter");
  const std::string calm = "(&(objectclass=fl::Greeter)(mood=calm))";
  container().loadService(calm);
  const auto changer = control();
  const auto tolerant = [](const std::function<void()>& change) {
    try {
      change();
    } catch (const std::logic_error&) {
      // The registration was withdrawn meanwhile by the other thread.
    }
  };
  runBounded(std::chrono::seconds(120), "concurrent registrations and container calls", [&] {
    std::vector<std::future<void>> threads;
    threads.push_back(std::async(std::launch::async, [&] {
      for (int round = 0; round < 40; ++round) {
        tolerant([&] { changer->reregister(); });
      }
    }));
    threads.push_back(std::async(std::launch::async, [&] {
      for (int round = 0; round < 40; ++round) {
        tolerant([&] { changer->setMood(round % 2 == 0 ? "angry" : "calm"); });
      }
    }));
    threads.push_back(std::async(std::launch::async, [&] {
      for (int round = 0; round < 15; ++round) {
        container().loadAllServices();
        container().loadService(calm);
      }
    }));
    threads.push_back(std::async(std::launch::async, [&] {
      for (int round = 0; round < 8; ++round) {
        container().restartBundle("fl-dependent");
      }
    }));
    for (auto& thread : threads) {
      thread.get();
    }
  });
  changer->setMood("calm");
  for (const auto& held : heldServices(container())) {
    EXPECT_TRUE(held.reference) << "a held service is no longer registered";
  }
  const auto greeter = context.GetServiceReference<fl::Greeter>();
  ASSERT_TRUE(greeter);
  for (const auto& name : {std::string("fl::Greeter"), calm, serviceIdFilter(greeter)}) {
    const auto entries = heldServices(container(), name);
    ASSERT_EQ(entries.size(), 1U) << name;
    EXPECT_EQ(entries[0].reference, greeter) << name;
  }
  EXPECT_EQ(heldOf<fl::Greeter>(), 1U);
  EXPECT_EQ(heldGreetings().size(), 1U);
  EXPECT_EQ(heldServices(container(), currentIdFilter<fl::User>()).size(), 1U);
}

using FollowLifetimeDeathTest = FollowTest;

// The listener would go on changing a container that is gone: destroying the container first ends
// the process with a message that names the rule.
TEST_F(FollowLifetimeDeathTest, DestroyingTheContainerBeforeItsFollowerAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto early = std::make_unique<MicroServicesContainer>(context, dir.hostPath());
        const FollowRegistrations follow(*early);
        early.reset();
      },
      "destroyed while a FollowRegistrations still follows it; destroy the follower before its container");
}

} // namespace
} // namespace relay::test
