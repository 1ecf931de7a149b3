/*
 * Covers stopping bundles through the container by one name, by a list of names, and all at once.
 * Tests start bundles first, because a stop finds its bundle through the name the container
 * recorded, and then compare framework states, the remaining list and the log. A name is erased
 * when its bundle is no longer active, even if the activator threw; a bundle found active again
 * keeps its name, so a later stop can try once more. OnRecord brings about that second situation
 * by acting from within a logging call.
 */
#include "start_stop_fixture.h"

#include <bedrock/log.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using bedrock::log::severity::info;

/// While alive, runs `action` on the logging thread right after each record of the container's
/// channel whose message begins with `prefix`: a way to act between two steps of a container call.
class OnRecord {
public:
  OnRecord(std::string prefix, std::function<void()> action)
      : m_sink(boost::make_shared<Sink>(boost::make_shared<Backend>(std::move(prefix), std::move(action)))) {
    // The sink joins the process-wide logging core and stays there until the destructor removes
    // it, so whatever the action captures must live at least as long as this object.
    boost::log::core::get()->add_sink(m_sink);
  }
  ~OnRecord() { boost::log::core::get()->remove_sink(m_sink); }
  // A copy would share the sink and remove it when destroyed, ending the watch while the first
  // object is still alive.
  OnRecord(const OnRecord&) = delete;
  OnRecord& operator=(const OnRecord&) = delete;

private:
  // Synchronized feeding makes the frontend serialise the calls to consume, so the backend needs
  // no lock of its own.
  class Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
  public:
    Backend(std::string prefix, std::function<void()> action)
        : m_prefix(std::move(prefix)), m_action(std::move(action)) {}
    void consume(const boost::log::record_view& record) {
      // A record without these attributes reads as empty strings, so it fails the channel
      // comparison instead of raising an error.
      const auto channel = boost::log::extract_or_default<std::string>("Channel", record, std::string());
      const auto message = boost::log::extract_or_default<std::string>("Message", record, std::string());
      if (channel == "relay::us_container" && message.rfind(m_prefix, 0) == 0) {
        m_action();
      }
    }

  private:
    std::string m_prefix;
    std::function<void()> m_action;
  };
  using Sink = boost::log::sinks::synchronous_sink<Backend>;
  // The synchronous frontend calls consume inside the logging statement, which is what lets the
  // action finish before the container goes on.
  boost::shared_ptr<Sink> m_sink;
};

/// What the framework reports when the activator of bl_stop_throws, installed from `location`, fails.
std::string stopFailure(const std::string& location) {
  // Tests compare this text whole: the framework's wording, followed by the activator's own
  // exception text after the last colon.
  return "Bundle bl_stop_throws (location=" + location +
         "), BundleActivator::Stop() failed: bl_stop_throws refuses to stop";
}

using StopBundleTest = StartStopTest;

TEST_F(StopBundleTest, StopsTheBundleOfTheNameAndErasesTheName) {
  const auto alpha = dir.add("bl_alpha");
  const auto beta = dir.add("bl_beta");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();

  container.stopBundle("alpha");

  EXPECT_EQ(stateAt(alpha), "RESOLVED");
  EXPECT_EQ(stateAt(beta), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(beta));

  // The second time the name is unknown: nothing is stopped, and nothing is recorded for it.
  container.stopBundle("alpha");

  EXPECT_EQ(stateAt(beta), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(beta));
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(StopBundleTest, AnEmptyNameChangesNothing) {
  const auto alpha = dir.add("bl_alpha");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();

  container.stopBundle("");

  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(alpha));
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(StopBundleTest, AContainerWithoutAValidContextStopsNothing) {
  const auto alpha = dir.add("bl_alpha");
  MicroServicesContainer container(cppmicroservices::BundleContext(), dir.hostPath());
  container.startAllBundles(); // the installer does not go through the container's context
  ASSERT_EQ(stateAt(alpha), "ACTIVE");

  container.stopBundle("alpha");
  container.stopBundle("unknown");
  container.stopAllBundles();

  // Without a valid context a stop neither stops the bundle nor erases its name, and it logs
  // nothing, whether the name is recorded or not.
  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(alpha));
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(StopBundleTest, AFailedStopIsLoggedAndAResolvedBundleLosesItsName) {
  const auto stubborn = dir.add("bl_stop_throws");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();

  container.stopBundle("stubborn");

  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{info, "Error while stoping " + stubborn + ": " + stopFailure(stubborn)}));
  // The bundle reaches RESOLVED although its activator threw, and it is this state, not the
  // exception, that decides whether the name is dropped.
  EXPECT_EQ(stateAt(stubborn), "RESOLVED");
  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
}

TEST_F(StopBundleTest, ABundleActiveAfterItsStopKeepsItsNameForTheNextStop) {
  const auto stubborn = dir.add("bl_stop_throws");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  const std::string failure = "Error while stoping " + stubborn + ": " + stopFailure(stubborn);

  {
    // Someone starts the bundle again as soon as its failed stop is reported.
    const OnRecord restart("Error while stoping ", [&] { bundleAt(context, stubborn).Start(); });
    // The failed stop is logged, the sink starts the bundle again during that record, and the
    // container then finds it active, logs that it did not stop it and keeps the name. The inner
    // scope removes the sink afterwards, so the next stop is not undone.
    container.stopBundle("stubborn");
  }

  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{info, failure}, LogRecord{info, "Did not stop " + stubborn}));
  EXPECT_EQ(stateAt(stubborn), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(stubborn));

  log.clear();
  container.stopAllBundles();

  EXPECT_THAT(log.records(), ElementsAre(LogRecord{info, failure}));
  EXPECT_EQ(stateAt(stubborn), "RESOLVED");
  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
}

using StopBundlesTest = StartStopTest;

TEST_F(StopBundlesTest, StopsEachNameInTurn) {
  const auto alpha = dir.add("bl_alpha");
  const auto beta = dir.add("bl_beta");
  const auto gamma = dir.add("bl_gamma");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();

  // An empty list means no bundles, not all of them.
  container.stopBundles({});
  EXPECT_THAT(container.listManuallyLoadedBundles(), UnorderedElementsAre(alpha, beta, gamma));

  // The empty and the unknown name must not end the walk: alpha comes last and still has to be
  // stopped.
  container.stopBundles({"gamma", "", "ghost", "alpha"});

  EXPECT_EQ(stateAt(alpha), "RESOLVED");
  EXPECT_EQ(stateAt(beta), "ACTIVE");
  EXPECT_EQ(stateAt(gamma), "RESOLVED");
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(beta));
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(StopBundlesTest, StopAllStopsEveryRecordedBundleAndNoOneElses) {
  const auto alpha = dir.add("bl_alpha");
  const auto beta = dir.add("bl_beta");
  const auto gamma = dir.add("bl_gamma");
  const auto bystander = dir.add("bl_twin_first");
  MicroServicesContainer container(context, dir.hostPath());
  container.stopAllBundles();
  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());

  container.startBundles(std::vector<std::string>{"bl_alpha", "bl_beta", "bl_gamma"});
  container.stopBundle("ghost");
  context.InstallBundles(bystander).front().Start(); // someone else's: not the container's to stop

  // This goes by the recorded names, not by what the framework runs: the bystander is active and
  // from the same directory, but the container never recorded it.
  container.stopAllBundles();

  EXPECT_EQ(stateAt(alpha), "RESOLVED");
  EXPECT_EQ(stateAt(beta), "RESOLVED");
  EXPECT_EQ(stateAt(gamma), "RESOLVED");
  EXPECT_EQ(stateAt(bystander), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

} // namespace
} // namespace relay::test
