/*
 * Checks what a container does when it is built from lists and when it is destroyed, including the
 * cases where an install, a load or an unload fails. The probe collects start and stop events from
 * the test bundles and the log collects records, and together they show the order of the steps.
 * Most tests put the container in an inner scope or let its constructor throw, then ask the
 * framework what state the bundles were left in. The last test plugs a throwing sink into
 * Boost.Log to make the destructor's own unload fail.
 */
#include "lifecycle_fixture.h"

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using bedrock::log::severity::error;
using bedrock::log::severity::info;
using relay::us_container::MicroServicesContainer;
using Records = std::vector<LogRecord>;
using Texts = std::vector<std::string>;

TEST_F(LifecycleTest, TheListConstructorStartsBundlesInOrderAndThenLoadsServices) {
  const auto provider = dir.add("lc_provider");
  const auto user = dir.add("lc_user");
  struct Case {
    Texts bundles;
    Texts starts;
    bool userFoundProvider;
  };
  // lc_user notes whether the provider was there when it started. With the lists reversed it still
  // answers false after the provider has come up, so the result tells the order of the starts.
  const Case cases[] = {
      {{provider, user}, {"lc_provider start", "lc_user start"}, true},
      {{user, provider}, {"lc_user start", "lc_provider start"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.starts.front());
    // Both cases run in the same framework, so the events and records of the first must go before
    // the second is compared.
    probe->clear();
    log.clear();
    {
      // lc::S2 exists only once lc_user has started.
      MicroServicesContainer container(context, dir.hostPath(), c.bundles, {"lc::S2"});

      EXPECT_EQ(probe->events(), c.starts);
      // A single record: successful starts write nothing, and the load writes one line.
      EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S2")}}));
      EXPECT_EQ(sorted(container.listManuallyLoadedBundles()), sorted({provider, user}));
      EXPECT_EQ(container.listManuallyLoadedServices(), Texts{"[lc::S2]"});
      // s2 is declared after the container and so is released before it, which keeps the test's
      // own use out of the container's unload.
      const auto s2 = context.GetService(context.GetServiceReference<lc::S2>());
      ASSERT_TRUE(s2);
      EXPECT_EQ(s2->foundProvider(), c.userFoundProvider);
    }
    // The container stops the bundles it started but does not uninstall them, so they can still be
    // looked up here.
    EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
    EXPECT_EQ(bundleAt(context, user).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
  }
}

TEST_F(LifecycleTest, TheListConstructorPassesOverAFailedInstall) {
  const auto provider = dir.add("lc_provider");

  MicroServicesContainer container(context, dir.hostPath(), {"lc_missing", provider}, {"lc::S1"});

  const auto records = log.records();
  // The failed install leaves two records, the attempt as trace and then the same text with its
  // cause as error; the start of the provider adds none. The third record is the load, which shows
  // that the constructor went on.
  ASSERT_EQ(records.size(), 3U);
  const std::string tried =
      "Unable to install bundle: lc_missing from " + dir.path().string() + "/lc_missing";
  EXPECT_EQ(records[0], (LogRecord{bedrock::log::severity::trace, tried}));
  EXPECT_EQ(records[1].severity, error);
  // rfind with position 0 asks whether the message begins with the text. What follows "cause: " is
  // left open.
  EXPECT_EQ(records[1].message.rfind(tried + ", cause: ", 0), 0U) << records[1].message;
  EXPECT_EQ(records[2], (LogRecord{info, loadedLine("lc::S1")}));
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
  EXPECT_TRUE(heldByContainer(context, onlyService("lc::S1")));
}

TEST_F(LifecycleTest, TheListConstructorWithEmptyListsDoesNothing) {
  // The file lies in the directory but in neither list, so the bundle count below shows that
  // nothing is picked up by itself.
  dir.add("lc_provider");

  MicroServicesContainer container(context, dir.hostPath(), {}, {});

  EXPECT_EQ(log.records(), Records{});
  EXPECT_EQ(context.GetBundles().size(), 1U);
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
}

// No object comes out, so nothing unloads it: what was obtained goes back with the members, and
// what was started stays started.
TEST_F(LifecycleTest, AFailingListConstructorLeavesItsBundlesStarted) {
  const auto provider = dir.add("lc_provider");

  // The second filter lacks its closing bracket. C++ runs no destructor for an object whose
  // constructor throws, so the stop of bundles that destruction normally brings does not happen.
  EXPECT_THROW(MicroServicesContainer(context, dir.hostPath(), {provider}, {"lc::S1", "(bad"}),
               std::invalid_argument);

  EXPECT_EQ(probe->events(), Texts{"lc_provider start"});
  EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_FALSE(heldByContainer(context, onlyService("lc::S1")));
}

TEST_F(LifecycleTest, DestructionGivesServicesBackBeforeItStopsBundles) {
  const auto provider = dir.add("lc_provider");
  {
    MicroServicesContainer container(context, dir.hostPath());
    container.startBundle(provider);
    container.loadService("lc::S1");
    // A stop while the service is held shows that the bundle sees the container's hold; the
    // next load gives back the hold of the registration that the stop withdrew.
    container.stopBundle(provider);
    container.startBundle(provider);
    container.loadService("lc::S1");
    EXPECT_EQ(container.listManuallyLoadedServices(), (Texts{"[lc::S1]"}));
  }
  // The count is taken as the bundle stops. It is 1 at the explicit stop, while lc::S1 is held,
  // and 0 at the stop from the destructor; had the destructor stopped bundles first, the last line
  // would show 1 as well.
  EXPECT_EQ(probe->events(), (Texts{"lc_provider start", "lc_provider stop (S1 users: 1)",
                                    "lc_provider start", "lc_provider stop (S1 users: 0)"}));
  EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
}

// A sink of the host's that fails on records beginning with `refused` (on every record when empty),
// with a standard exception or with something else.
class RefusingBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  RefusingBackend(std::string refusedText, bool standardFailure)
      : refused(std::move(refusedText)), standard(standardFailure) {}

  // An empty refused text is found at position 0 of any message, so every record is refused. The
  // int thrown at the end is not a std::exception and can be caught only by type or by a
  // catch-all, which reaches the other reporting path.
  void consume(const boost::log::record_view& record) {
    const auto message = boost::log::extract_or_default<std::string>("Message", record, std::string());
    if (message.rfind(refused, 0) != 0) {
      return;
    }
    if (standard) {
      throw std::runtime_error("sink refused: " + message);
    }
    throw 42;
  }

private:
  std::string refused;
  bool standard;
};

// Keeps the sink registered with the global logging core for as long as the object lives. Copying
// is ruled out because the first copy to go would remove the sink for the others. The filter is
// set before the sink is added, so records of other channels never reach the backend.
class RefusingSink {
public:
  RefusingSink(const std::string& refused, bool standard)
      : sink(boost::make_shared<boost::log::sinks::synchronous_sink<RefusingBackend>>(
            boost::make_shared<RefusingBackend>(refused, standard))) {
    sink->set_filter(boost::log::expressions::attr<std::string>("Channel") == "relay::us_container");
    boost::log::core::get()->add_sink(sink);
  }
  ~RefusingSink() { boost::log::core::get()->remove_sink(sink); }
  RefusingSink(const RefusingSink&) = delete;
  RefusingSink& operator=(const RefusingSink&) = delete;

private:
  boost::shared_ptr<boost::log::sinks::synchronous_sink<RefusingBackend>> sink;
};

// A failed stop is logged by the stop itself; a log sink that fails on that record makes the
// unload inside the destructor throw.
TEST_F(LifecycleTest, DestructionSurvivesAnUnloadThatThrows) {
  const auto stubborn = dir.add("lc_stop_throws");
  struct Case {
    std::string refused;
    bool standard;
    std::string reported;
  };
  // The first two cases refuse the record of the failed stop but let the report through, since
  // "Error while unloading" does not begin with "Error while stoping ". The spelling must match
  // the message as it is logged.
  const Case cases[] = {
      {"Error while stoping ", true,
       "Error while unloading container: sink refused: Error while stoping " + stubborn},
      {"Error while stoping ", false, "Unknown error while unloading container"},
      // The report of the failure is refused as well; there is nothing to see but the survival.
      {"", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    log.clear();
    {
      // Declared before the container and so destroyed after it: the sink must still be in place
      // while the container's destructor logs. The case that refuses everything also relies on
      // startBundle writing no record on this channel.
      const RefusingSink sink(c.refused, c.standard);
      MicroServicesContainer container(context, dir.hostPath());
      container.startBundle(stubborn);
    }
    // Holds for all three cases: the bundle is down even though its stop threw and the record of
    // that was refused.
    EXPECT_EQ(bundleAt(context, stubborn).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
    if (c.reported.empty()) {
      continue;
    }
    const auto reports = log.matching("unloading container");
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].severity, error);
    EXPECT_EQ(reports[0].message.rfind(c.reported, 0), 0U) << reports[0].message;
  }
}

} // namespace
} // namespace relay::test
