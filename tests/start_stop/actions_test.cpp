#include "start_stop_fixture.h"

#include "support/lock_wait.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/bundle_actions.h>
#include <test_interfaces/ac_host_query.h>
#include <test_interfaces/wd_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceInterface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::ActionOutcome;
using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

std::string fileName(const std::string& location) {
  return std::filesystem::path(location).filename().string();
}

using ActionsTest = StartStopTest;

// A host service that lists the container's records and loads a name, asked by ac_reader from a
// thread of its own while the bundle's start waits for that thread.
class ListingQuery final : public test_interfaces::AcHostQuery {
public:
  explicit ListingQuery(MicroServicesContainer& container) : m_container(container) {}
  void ask() override {
    listedBundles = m_container.listManuallyLoadedBundles();
    m_container.loadService(us_service_interface_iid<wd::IVersioned>());
    asked = true;
  }
  std::vector<std::string> listedBundles;
  bool asked = false;

private:
  MicroServicesContainer& m_container;
};

TEST_F(ActionsTest, AStartWhoseBundleAsksTheContainerFromAnotherThreadCompletes) {
  const std::string reader = dir.add("ac_reader");
  const std::string versioned = dir.add("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(fileName(versioned));
  const auto query = std::make_shared<ListingQuery>(container);
  context.RegisterService<test_interfaces::AcHostQuery>(query);

  {
    // Before the listing could be read without the serial path, this start never returned.
    CallOnAnotherThread start([&] { container.startBundle(fileName(reader)); });
    start.finish();
  }
  EXPECT_TRUE(query->asked);
  // The reader read the records mid-start: itself not yet recorded.
  EXPECT_THAT(query->listedBundles, ElementsAre(versioned));
  EXPECT_EQ(stateAt(reader), "ACTIVE");
  // Its load was queued behind the start and ran before the start returned.
  EXPECT_THAT(container.listManuallyLoadedServices(),
              ElementsAre("[" + us_service_interface_iid<wd::IVersioned>() + "]"));
  EXPECT_THAT(log.matching("Queued loadService"), ::testing::SizeIs(1));
}

// Stop then start by id brings a bundle back to its record, whichever start placed it there.
TEST_F(ActionsTest, StopThenStartByIdKeepsTheRecordOfEachKindOfStart) {
  const std::string alpha = dir.add("bl_alpha");
  MicroServicesContainer byDirectory(context, dir.hostPath());
  byDirectory.startAllBundles();
  BundleDir other;
  const std::string versioned = other.add("wd_versioned_v1");
  MicroServicesContainer byName(context, other.hostPath());
  byName.startBundle(fileName(versioned));
  byName.loadService(us_service_interface_iid<wd::IVersioned>());

  struct Case {
    MicroServicesContainer& container;
    std::string location;
  };
  for (const Case& each : {Case{byDirectory, alpha}, Case{byName, versioned}}) {
    SCOPED_TRACE(each.location);
    const auto bundles = context.GetBundles(each.location);
    ASSERT_EQ(bundles.size(), 1U);
    const long id = bundles.front().GetBundleId();
    const auto before = each.container.listManuallyLoadedBundles();

    const ActionOutcome stopped = us_container::stopBundleById(each.container, id);
    EXPECT_TRUE(stopped.ok) << stopped.reason;
    EXPECT_EQ(stateAt(each.location), "RESOLVED");
    EXPECT_EQ(each.container.listManuallyLoadedBundles(), before) << "the stop by id kept the record";

    const ActionOutcome started = us_container::startBundleById(each.container, id);
    EXPECT_TRUE(started.ok) << started.reason;
    EXPECT_EQ(stateAt(each.location), "ACTIVE");
    EXPECT_EQ(each.container.listManuallyLoadedBundles(), before);
    EXPECT_EQ(context.GetBundles(each.location).front().GetBundleId(), id) << "the same build runs";

    const ActionOutcome restarted = us_container::restartBundleById(each.container, id);
    EXPECT_TRUE(restarted.ok) << restarted.reason;
    EXPECT_EQ(stateAt(each.location), "ACTIVE");
  }
  // The held service went back with the stop and was loaded again with each start.
  EXPECT_THAT(byName.listManuallyLoadedServices(),
              ElementsAre("[" + us_service_interface_iid<wd::IVersioned>() + "]"));
}

// The host's stop by name forgets the record, and its start by the same name brings the same
// build back under it: a component name of the directory start, a file name of a named start.
TEST_F(ActionsTest, HostStopThenStartByNameBringsBackTheSameBuild) {
  const std::string alpha = dir.add("bl_alpha");
  const std::string versioned = dir.add("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  container.stopBundle("versioned");
  container.startBundle(fileName(versioned));
  const auto before = container.listManuallyLoadedBundles();
  for (const std::string& name : {std::string("alpha"), fileName(versioned)}) {
    SCOPED_TRACE(name);
    const std::string location = name == "alpha" ? alpha : versioned;
    const long id = context.GetBundles(location).front().GetBundleId();
    container.stopBundle(name);
    EXPECT_EQ(stateAt(location), "RESOLVED");
    container.startBundle(name);
    EXPECT_EQ(stateAt(location), "ACTIVE");
    EXPECT_EQ(context.GetBundles(location).front().GetBundleId(), id);
    EXPECT_THAT(container.listManuallyLoadedBundles(), UnorderedElementsAre(alpha, versioned));
  }
  EXPECT_THAT(log.matching("Unable to"), IsEmpty());
}

TEST_F(ActionsTest, ServiceActionsTellWhetherTheNameIsHeldAfterwards) {
  const std::string versioned = dir.add("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  const std::string name = us_service_interface_iid<wd::IVersioned>();
  EXPECT_FALSE(us_container::loadServiceNamed(container, name).ok) << "nothing is registered yet";
  EXPECT_TRUE(us_container::startBundleNamed(container, fileName(versioned)).ok);
  const ActionOutcome loaded = us_container::loadServiceNamed(container, name);
  EXPECT_TRUE(loaded.ok) << loaded.reason;
  EXPECT_THAT(container.listManuallyLoadedServices(), ElementsAre("[" + name + "]"));
  const ActionOutcome unloaded = us_container::unloadServiceNamed(container, name);
  EXPECT_TRUE(unloaded.ok) << unloaded.reason;
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
  EXPECT_FALSE(us_container::unloadServiceNamed(container, name).ok) << "held no more";
}

TEST_F(ActionsTest, TheChangeCountMovesWithEachChange) {
  const std::string versioned = dir.add("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  const auto first = us_container::changeCount(container);
  container.startBundle(fileName(versioned));
  const auto started = us_container::changeCount(container);
  EXPECT_GT(started, first);
  const auto bundles = context.GetBundles(versioned);
  ASSERT_EQ(bundles.size(), 1U);
  EXPECT_TRUE(us_container::stopBundleById(container, bundles.front().GetBundleId()).ok);
  EXPECT_GT(us_container::changeCount(container), started) << "a stop that keeps the record is a change too";
}

struct FailedAction {
  const char* name;
  std::function<ActionOutcome(MicroServicesContainer&, const cppmicroservices::BundleContext&)> act;
  std::string reason;
};

void PrintTo(const FailedAction& action, std::ostream* out) {
  *out << action.name;
}

class FailedActionTest : public ActionsTest, public ::testing::WithParamInterface<FailedAction> {};

TEST_P(FailedActionTest, AnswersNotOkWithItsReason) {
  dir.add("fw_start_throws");
  dir.add("bl_alpha");
  ASSERT_EQ(::mkfifo((dir.path() / "libfifo.so").c_str(), 0600), 0);
  MicroServicesContainer container(context, dir.hostPath());
  const ActionOutcome outcome = GetParam().act(container, context);
  EXPECT_FALSE(outcome.ok);
  EXPECT_THAT(outcome.reason, HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FailedActionTest,
    ::testing::Values(FailedAction{"StartUnknownId",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::startBundleById(c, 9999);
                                   },
                                   "no bundle with id 9999"},
                      FailedAction{"StopUnknownId",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::stopBundleById(c, 9999);
                                   },
                                   "no bundle with id 9999"},
                      FailedAction{"RestartUnknownId",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::restartBundleById(c, -1);
                                   },
                                   "no bundle with id -1"},
                      FailedAction{"StopTheFramework",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::stopBundleById(c, 0);
                                   },
                                   "the bundle is not one this container started"},
                      FailedAction{"StartUnknownName",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::startBundleNamed(c, "libnothing.so");
                                   },
                                   "no file libnothing.so in the bundle directory"},
                      FailedAction{"StartOutsideTheDirectory",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::startBundleNamed(c, "../x.so");
                                   },
                                   "../x.so is not a file of the bundle directory"},
                      FailedAction{"StartAFifo",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::startBundleNamed(c, "libfifo.so");
                                   },
                                   "libfifo.so is not a regular file"},
                      FailedAction{"StartABundleThatThrows",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::startBundleNamed(c, "libfw_start_throws.so");
                                   },
                                   "the bundle threw in its start: "},
                      FailedAction{"LoadUnknownName",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::loadServiceNamed(c, "nothing");
                                   },
                                   "no service matches nothing"},
                      FailedAction{"LoadABadFilter",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::loadServiceNamed(c, "(broken");
                                   },
                                   "cannot load (broken: "},
                      FailedAction{"UnloadUnknownName",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::unloadServiceNamed(c, "nothing");
                                   },
                                   "no services are held under nothing"}),
    [](const ::testing::TestParamInfo<FailedAction>& param) { return std::string(param.param.name); });

} // namespace
} // namespace relay::test
