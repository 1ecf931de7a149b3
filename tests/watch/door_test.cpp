#include "watch/watch_fixture.h"

#include <relay/us_container/bundle_actions.h>
#include <test_interfaces/wd_services.h>

#include <cppmicroservices/Bundle.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

} // namespace
} // namespace relay::test
