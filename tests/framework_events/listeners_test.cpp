#include "framework_events/event_log.h"
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleEvent.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>
#include <cppmicroservices/ServiceEvent.h>
#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using cppmicroservices::BundleEvent;
using cppmicroservices::FrameworkEvent;
using cppmicroservices::ServiceEvent;
using relay::test::describeEvent;
using relay::test::EventLog;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class Greeter : public ev_test::IGreeter {
public:
  std::string greet() const override { return "hi"; }
};

cppmicroservices::ServiceProperties named(const std::string& name, int level = 0) {
  return {{"ev.name", name}, {"ev.level", level}};
}

class ListenersTest : public relay::test::FrameworkTest {
protected:
  // The tests' listeners write to the tests' locals, so they go before the framework stops.
  void TearDown() override {
    for (auto& token : tokens) {
      context.RemoveListener(std::move(token));
    }
    FrameworkTest::TearDown();
  }

  void keep(cppmicroservices::ListenerToken token) { tokens.push_back(std::move(token)); }

  cppmicroservices::Bundle install(const std::string& name) {
    return context.InstallBundles(dir.add(name)).at(0);
  }

  void logBundleEvents(EventLog& log) {
    keep(context.AddBundleListener([&log](const BundleEvent& event) { log.add(describeEvent(event)); }));
  }

  cppmicroservices::ListenerToken logServiceEvents(EventLog& log, const std::string& filter = {}) {
    return context.AddServiceListener([&log](const ServiceEvent& event) { log.add(describeEvent(event)); },
                                      filter);
  }

  void keepLogging(EventLog& log, const std::string& filter = {}) { keep(logServiceEvents(log, filter)); }

  relay::test::BundleDir dir;
  std::vector<cppmicroservices::ListenerToken> tokens;
  EventLog lasting;
};

TEST_F(ListenersTest, ABundlesLifeIsToldInOrderWithItsServicesInside) {
  EventLog log;
  logBundleEvents(log);
  keepLogging(log);

  auto bundle = install("ev_provider");
  bundle.Start();
  bundle.Stop();
  bundle.Uninstall();

  EXPECT_THAT(log.lines(),
              ElementsAre("INSTALLED ev_provider", "RESOLVED ev_provider", "STARTING ev_provider",
                          "REGISTERED hello", "REGISTERED bonjour", "STARTED ev_provider",
                          "STOPPING ev_provider", "UNREGISTERING hello", "UNREGISTERING bonjour",
                          "STOPPED ev_provider", "UNRESOLVED ev_provider", "UNINSTALLED ev_provider"));
}

TEST_F(ListenersTest, AFailedStartIsToldAsAStartThatStopped) {
  EventLog log;
  logBundleEvents(log);
  auto bundle = install("fw_start_throws");
  EXPECT_THROW(bundle.Start(), std::runtime_error);
  EXPECT_THAT(log.lines(),
              ElementsAre("INSTALLED fw_start_throws", "RESOLVED fw_start_throws", "STARTING fw_start_throws",
                          "STOPPING fw_start_throws", "STOPPED fw_start_throws"));
}

TEST_F(ListenersTest, EventsArriveOnTheThreadThatCausedThem) {
  std::vector<std::thread::id> threads;
  std::mutex mutex;
  keep(context.AddServiceListener([&](const ServiceEvent&) {
    const std::lock_guard<std::mutex> lock(mutex);
    threads.push_back(std::this_thread::get_id());
  }));
  std::thread::id other;
  std::thread worker([&] {
    other = std::this_thread::get_id();
    context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("elsewhere")).Unregister();
  });
  worker.join();
  context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("here"));

  EXPECT_THAT(threads, ElementsAre(other, other, std::this_thread::get_id()));
}

TEST_F(ListenersTest, AFilterPicksTheServicesAndTellsWhenOneStopsMatching) {
  EventLog all;
  EventLog filtered;
  keepLogging(all);
  keepLogging(filtered, "(ev.level>=2)");

  auto registration = context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("g", 3));
  registration.SetProperties(named("g", 5));
  registration.SetProperties(named("g", 1));
  registration.SetProperties(named("g", 0));
  registration.SetProperties(named("g", 2));
  registration.Unregister();

  EXPECT_THAT(all.lines(), ElementsAre("REGISTERED g", "MODIFIED g", "MODIFIED g", "MODIFIED g", "MODIFIED g",
                                       "UNREGISTERING g"));
  EXPECT_THAT(filtered.lines(), ElementsAre("REGISTERED g", "MODIFIED g", "MODIFIED_ENDMATCH g", "MODIFIED g",
                                            "UNREGISTERING g"));
  EXPECT_THROW(context.AddServiceListener([](const ServiceEvent&) {}, "(ev.level>="), std::invalid_argument);
}

TEST_F(ListenersTest, AServiceIsStillUsableWhileItsUnregisteringIsTold) {
  std::optional<std::string> greeting;
  keep(context.AddServiceListener([&](const ServiceEvent& event) {
    if (event.GetType() == ServiceEvent::SERVICE_UNREGISTERING) {
      const cppmicroservices::ServiceReference<ev_test::IGreeter> reference = event.GetServiceReference();
      const auto greeter = context.GetService(reference);
      greeting = greeter ? greeter->greet() : "";
    }
  }));
  context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("g")).Unregister();
  EXPECT_EQ(greeting, "hi");
}

TEST_F(ListenersTest, ARemovedListenerHearsNoMoreEvenDuringADelivery) {
  EventLog log;
  cppmicroservices::ListenerToken first;
  cppmicroservices::ListenerToken second;
  // Whichever of the two hears an event first takes the other out; which one is not promised.
  first = context.AddServiceListener([&](const ServiceEvent&) {
    log.add("first");
    context.RemoveListener(std::move(second));
  });
  second = context.AddServiceListener([&](const ServiceEvent&) {
    log.add("second");
    context.RemoveListener(std::move(first));
  });
  context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("g"));
  context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("h"));
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], log.lines()[1]);
  keep(std::move(first));
  keep(std::move(second));
}

TEST_F(ListenersTest, RemovingIgnoresEmptyTokensAndOnlyTakesTheContextsOwn) {
  // Given away below, so the listener lasts until the framework stops, and so does its log.
  auto token = logServiceEvents(lasting);
  EXPECT_TRUE(token);
  cppmicroservices::ListenerToken empty;
  EXPECT_FALSE(empty);
  context.RemoveListener(std::move(empty));

  auto bundle = install("ev_consumer");
  bundle.Start();
  // The consumer's context does not own the token, so the listener stays.
  bundle.GetBundleContext().RemoveListener(std::move(token));
  EXPECT_FALSE(token);
  context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("g"));
  EXPECT_THAT(lasting.lines(), ElementsAre("REGISTERED ?", "REGISTERED g"));
}

TEST_F(ListenersTest, ABundlesListenersEndWithIt) {
  auto bundle = install("ev_consumer");
  bundle.Start();
  EventLog log;
  bundle.GetBundleContext().AddServiceListener(
      [&log](const ServiceEvent& event) { log.add(describeEvent(event)); });
  bundle.GetBundleContext().AddBundleListener(
      [&log](const BundleEvent& event) { log.add(describeEvent(event)); });
  bundle.Stop();
  context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("after"));
  install("fw_plain");
  // The stopping bundle hears its own STOPPING, but not the withdrawal of its services.
  EXPECT_THAT(log.lines(), ElementsAre("STOPPING ev_consumer"));
}

TEST_F(ListenersTest, AThrowingListenerIsReportedAndTheOthersStillHear) {
  std::vector<FrameworkEvent> errors;
  keep(context.AddFrameworkListener([&](const FrameworkEvent& event) { errors.push_back(event); }));
  keep(context.AddFrameworkListener(
      [](const FrameworkEvent&) { throw std::runtime_error("framework listener"); }));
  keep(context.AddServiceListener([](const ServiceEvent&) { throw std::runtime_error("service listener"); }));
  keep(context.AddBundleListener([](const BundleEvent&) { throw std::runtime_error("bundle listener"); }));
  EventLog log;
  keepLogging(log);
  logBundleEvents(log);

  context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("g"));
  install("fw_plain");

  EXPECT_THAT(log.lines(), ElementsAre("REGISTERED g", "INSTALLED fw_plain"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].GetType(), FrameworkEvent::FRAMEWORK_ERROR);
  EXPECT_EQ(errors[0].GetBundle(), framework);
  EXPECT_EQ(errors[0].GetMessage(), "Service listener in system_bundle threw an exception!");
  EXPECT_THROW(std::rethrow_exception(errors[0].GetThrowable()), std::runtime_error);
  EXPECT_EQ(errors[1].GetMessage(), "Bundle listener threw an exception");
  EXPECT_EQ(errors[1].GetBundle(), framework);
}

TEST_F(ListenersTest, StoppingTheFrameworkStopsBundlesInReverseLocationOrderAndReportsFailures) {
  auto fresh = cppmicroservices::FrameworkFactory().NewFramework();
  fresh.Start();
  auto freshContext = fresh.GetBundleContext();
  std::vector<cppmicroservices::Bundle> bundles;
  for (const auto* name : {"fw_stop_throws", "ev_provider", "fw_provider"}) {
    bundles.push_back(freshContext.InstallBundles(dir.add(name)).at(0));
    bundles.back().Start();
  }
  EventLog log;
  freshContext.AddBundleListener([&log](const BundleEvent& event) {
    if (event.GetType() == BundleEvent::BUNDLE_STOPPING) {
      log.add(describeEvent(event));
    }
  });
  std::vector<FrameworkEvent> errors;
  freshContext.AddFrameworkListener([&errors](const FrameworkEvent& event) { errors.push_back(event); });

  fresh.Stop();
  fresh.WaitForStop(std::chrono::seconds(30));

  std::sort(bundles.begin(), bundles.end(),
            [](const auto& a, const auto& b) { return a.GetLocation() > b.GetLocation(); });
  std::vector<std::string> expected{"STOPPING system_bundle"};
  for (const auto& bundle : bundles) {
    expected.push_back("STOPPING " + bundle.GetSymbolicName());
  }
  EXPECT_EQ(log.lines(), expected);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].GetType(), FrameworkEvent::FRAMEWORK_ERROR);
  EXPECT_EQ(errors[0].GetBundle().GetSymbolicName(), "fw_stop_throws");
  try {
    std::rethrow_exception(errors[0].GetThrowable());
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("stop refused"));
  }
}

TEST_F(ListenersTest, AFrameworkThatStartsSaysSo) {
  auto fresh = cppmicroservices::FrameworkFactory().NewFramework();
  fresh.Init();
  std::vector<FrameworkEvent> events;
  fresh.GetBundleContext().AddFrameworkListener(
      [&events](const FrameworkEvent& event) { events.push_back(event); });
  fresh.Start();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].GetType(), FrameworkEvent::FRAMEWORK_STARTED);
  EXPECT_EQ(events[0].GetBundle(), fresh);
  fresh.Stop();
  fresh.WaitForStop(std::chrono::seconds(30));
}

// A departing service is out of every look-up while its UNREGISTERING is told, yet still usable
// through the event's reference.
TEST_F(ListenersTest, ADepartingServiceIsNotFoundWhileItsUnregisteringIsTold) {
  struct Seen {
    std::size_t byId = 99;
    std::size_t byInterface = 99;
    std::size_t registered = 99;
    std::string greeting;
  };
  std::optional<Seen> seen;
  keep(context.AddServiceListener(
      [&](const ServiceEvent& event) {
        if (event.GetType() != ServiceEvent::SERVICE_UNREGISTERING) {
          return;
        }
        const auto reference = event.GetServiceReference();
        const auto id = reference.GetProperty(cppmicroservices::Constants::SERVICE_ID).ToString();
        Seen now;
        now.byId = context.GetServiceReferences("", "(service.id=" + id + ")").size();
        now.byInterface = context.GetServiceReferences<ev_test::IGreeter>("(ev.name=gone)").size();
        now.registered = context.GetBundle().GetRegisteredServices().size();
        const cppmicroservices::ServiceReference<ev_test::IGreeter> typed(reference);
        const auto greeter = context.GetService(typed);
        now.greeting = greeter ? greeter->greet() : "";
        seen = now;
      },
      "(ev.name=gone)"));
  auto staying = context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("staying"));
  context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), named("gone")).Unregister();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->byId, 0u);
  EXPECT_EQ(seen->byInterface, 0u);
  EXPECT_EQ(seen->registered, 1u);
  EXPECT_EQ(seen->greeting, "hi");
  staying.Unregister();
}

TEST_F(ListenersTest, AFrameworkStoppedFromItsStartedEventStops) {
  auto fresh = cppmicroservices::FrameworkFactory().NewFramework();
  fresh.Init();
  int started = 0;
  fresh.GetBundleContext().AddFrameworkListener([&](const FrameworkEvent& event) {
    if (event.GetType() == FrameworkEvent::FRAMEWORK_STARTED) {
      ++started;
      fresh.Stop();
    }
  });
  fresh.Start();
  const auto stopped = fresh.WaitForStop(std::chrono::seconds(30));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(stopped.GetType(), FrameworkEvent::FRAMEWORK_STOPPED);
  EXPECT_EQ(fresh.GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
}

} // namespace
