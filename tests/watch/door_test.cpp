#include "watch/watch_fixture.h"

#include "support/lock_wait.h"

#include <relay/us_container/bundle_actions.h>
#include <test_interfaces/wd_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceInterface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::string versioned = "libwd_versioned.so";

std::vector<cppmicroservices::Bundle> installedNamed(const cppmicroservices::BundleContext& context,
                                                     const std::string& symbolicName) {
  std::vector<cppmicroservices::Bundle> found;
  for (const auto& bundle : context.GetBundles()) {
    if (bundle.GetSymbolicName() == symbolicName &&
        bundle.GetState() != cppmicroservices::Bundle::STATE_UNINSTALLED) {
      found.push_back(bundle);
    }
  }
  return found;
}

std::string runningBuild(cppmicroservices::BundleContext& context) {
  const auto references = context.GetServiceReferences<wd::IVersioned>();
  return references.size() == 1 ? references.front().GetProperty("build").ToString() : "";
}

// A watched bundle stopped by its component name and started again by its file name, by the
// container and by the actions, runs its private copy again: the user's file is never installed
// beside it.
TEST_F(WatchTest, AWatchedBundleStartsAgainThroughTheWatcher) {
  startWatcher();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  const auto bundles = installedNamed(context, "wd_versioned");
  ASSERT_THAT(bundles, SizeIs(1));
  const long id = bundles.front().GetBundleId();
  const auto records = dirContainer().listManuallyLoadedBundles();

  dirContainer().stopBundle("versioned");
  EXPECT_THAT(dirContainer().listManuallyLoadedBundles(), IsEmpty());
  dirContainer().startBundle(versioned);
  EXPECT_THAT(log.matching("Unable to"), IsEmpty());
  ASSERT_THAT(installedNamed(context, "wd_versioned"), SizeIs(1));
  EXPECT_EQ(installedNamed(context, "wd_versioned").front().GetBundleId(), id);
  EXPECT_EQ(bundles.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles(), records);

  EXPECT_TRUE(us_container::stopBundleById(dirContainer(), id).ok);
  const auto started = us_container::startBundleNamed(dirContainer(), versioned);
  EXPECT_TRUE(started.ok) << started.reason;
  EXPECT_EQ(installedNamed(context, "wd_versioned").front().GetBundleId(), id);
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles(), records);
  const auto restarted = us_container::restartBundleById(dirContainer(), id);
  EXPECT_TRUE(restarted.ok) << restarted.reason;
  EXPECT_EQ(runningBuild(context), "v1");
}

// After an update failed, a start by the file's name tries the file's build again through the
// watcher and says why it fails; the next fix of the file applies.
TEST_F(WatchTest, AfterAFailedUpdateAStartTellsWhyAndTheNextFixApplies) {
  startWatcher();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  copyIn("wd_start_throws", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::failed, versioned));

  const auto started = us_container::startBundleNamed(dirContainer(), versioned);
  EXPECT_FALSE(started.ok);
  EXPECT_THAT(started.reason, HasSubstr("start refused"));
  dirContainer().startBundle(versioned);
  EXPECT_THAT(installedNamed(context, "wd_start_throws"), IsEmpty()) << "the failed build is not kept";

  copyIn("wd_versioned_v2", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned, 2));
  EXPECT_EQ(runningBuild(context), "v2");
  EXPECT_THAT(installedNamed(context, "wd_versioned"), SizeIs(1));
  EXPECT_THAT(log.matching("Passing over"), IsEmpty());
}

// An update of a watched bundle deploys its file's current build through the watcher at once, with
// the events of a change of the file; an update of the build that runs changes nothing, one of a
// file that is gone leaves the bundle as it is, and an uninstall is refused, naming the file.
TEST_F(WatchTest, AWatchedBundleIsUpdatedThroughTheWatcher) {
  copyIn("wd_versioned_v1", versioned);
  auto options = fastOptions();
  // Driven by no loop, the watcher deploys nothing after its first pass but what it is asked to.
  options.externalLoop = true;
  startWatcher(options);
  ASSERT_THAT(recorder.kindsOf(versioned), ::testing::ElementsAre("installed", "started"));
  const std::string iid = us_service_interface_iid<wd::IVersioned>();
  dirContainer().loadService(iid);
  const long first = installedNamed(context, "wd_versioned").front().GetBundleId();

  const auto unchanged = us_container::updateBundleById(dirContainer(), first);
  EXPECT_TRUE(unchanged.ok) << unchanged.reason;
  EXPECT_EQ(installedNamed(context, "wd_versioned").front().GetBundleId(), first)
      << "the build that runs is the file's already";
  EXPECT_THAT(recorder.kindsOf(versioned), SizeIs(2));

  renameIn("wd_versioned_v2", versioned);
  const auto updated = us_container::updateBundleById(dirContainer(), first);
  EXPECT_TRUE(updated.ok) << updated.reason;
  EXPECT_THAT(recorder.kindsOf(versioned), ::testing::ElementsAre("installed", "started", "updated"));
  EXPECT_THAT(log.matching("Watcher updated bundle versioned from " + versioned), SizeIs(1));
  const auto running = installedNamed(context, "wd_versioned");
  ASSERT_THAT(running, SizeIs(1));
  EXPECT_EQ(running.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_EQ(runningBuild(context), "v2");
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles(),
            std::vector<std::string>{running.front().GetLocation()});
  EXPECT_THAT(rememberedNames(), ::testing::Contains(iid)) << "the name held before is held again";
  EXPECT_THAT(dirContainer().listManuallyLoadedServices(), ::testing::Each("[" + iid + "]"));

  const long second = running.front().GetBundleId();
  const auto uninstalled = us_container::uninstallBundleById(dirContainer(), second);
  EXPECT_FALSE(uninstalled.ok);
  EXPECT_THAT(uninstalled.reason, HasSubstr("the watcher follows its file " + versioned));
  removeFile(versioned);
  const auto gone = us_container::updateBundleById(dirContainer(), second);
  EXPECT_FALSE(gone.ok);
  EXPECT_THAT(gone.reason, HasSubstr("no file " + versioned + " in the bundle directory; its bundles stay"));
  EXPECT_EQ(running.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_EQ(runningBuild(context), "v2");
  EXPECT_THAT(recorder.kindsOf(versioned), SizeIs(3));
}

// Holds build v2 of wd_versioned inside its start until the test opens it.
class BuildGate final : public wd::IStartGate {
public:
  void starting(const std::string& build) override {
    if (build != "v2") {
      return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_entered; });
  }
  void open() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_entered = false;
  bool m_open = false;
};

// An update and the actions of another client on the same bundle: while the update's new build is
// inside its start, an action waits for the update's turn and a host call is queued behind it;
// afterwards the last build runs, once, and the records agree with the framework.
TEST_F(WatchTest, AnUpdateAndActionsOnItsBundleDoNotInterleave) {
  startWatcher();
  copyIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  const long oldId = installedNamed(context, "wd_versioned").front().GetBundleId();
  const auto gate = std::make_shared<BuildGate>();
  context.RegisterService<wd::IStartGate>(gate);

  copyIn("wd_versioned_v2", versioned);
  ASSERT_TRUE(gate->waitEntered());
  us_container::ActionOutcome stoppedOld;
  us_container::ActionOutcome started;
  {
    CallOnAnotherThread stopOld([&] { stoppedOld = us_container::stopBundleById(dirContainer(), oldId); });
    EXPECT_TRUE(stopOld.waitsForALockIn(dirContainer())) << "the action did not wait for the update's turn";
    CallOnAnotherThread start([&] { started = us_container::startBundleNamed(dirContainer(), versioned); });
    EXPECT_TRUE(start.waitsForALockIn(dirContainer()));
    // A host call from another thread while the new build runs its start is queued, not waited for.
    CallOnAnotherThread hostStop([&] { dirContainer().stopBundle("versioned"); });
    hostStop.finish();
    EXPECT_FALSE(stopOld.returned());
    gate->open();
    stopOld.finish();
    start.finish();
  }
  ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned));

  // The old build went with the update, so the action on it says so; the queued stop ran right
  // after the update, and the start by name brought the new build back through the watcher.
  EXPECT_FALSE(stoppedOld.ok);
  EXPECT_EQ(stoppedOld.reason, "no bundle with id " + std::to_string(oldId));
  EXPECT_TRUE(started.ok) << started.reason;
  const auto running = installedNamed(context, "wd_versioned");
  ASSERT_THAT(running, SizeIs(1));
  EXPECT_EQ(running.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_EQ(runningBuild(context), "v2");
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles(),
            std::vector<std::string>{running.front().GetLocation()});
  EXPECT_THAT(log.matching("Queued stopBundle"), SizeIs(1));
  EXPECT_THAT(log.matching("Unable to"), IsEmpty());
}

} // namespace
} // namespace relay::test
