#include "watch/watch_fixture.h"

#include <test_interfaces/wd_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace relay::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

const std::string versioned = "libwd_versioned.so";

// Every case runs once following file events and once polling.
class DeployTest : public WatchTest, public ::testing::WithParamInterface<bool> {
protected:
  void startWatching() {
    auto options = fastOptions();
    options.polling = GetParam();
    startWatcher(std::move(options));
  }

  // The build the one registered IVersioned runs, checked against its property.
  std::string registeredBuild() {
    const auto references = context.GetServiceReferences<wd::IVersioned>();
    if (references.size() != 1) {
      return "registered " + std::to_string(references.size()) + " times";
    }
    const std::string build = context.GetService(references.front())->build();
    EXPECT_EQ(references.front().GetProperty("build").ToString(), build);
    return build;
  }

  std::size_t loadedRecords(const std::string& name) {
    return log.matching("Loaded services with name: '" + name + "'").size();
  }

  void replaceVersioned(bool inPlace);
};

INSTANTIATE_TEST_SUITE_P(Modes, DeployTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Polling" : "FileEvents"; });

TEST_P(DeployTest, ABundleCopiedInIsInstalledStartedAndItsServicesHeld) {
  startWatching();
  copyIn("wd_versioned_v1", versioned);

  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  EXPECT_THAT(recorder.kindsOf(versioned), ElementsAre("installed", "started"));
  EXPECT_EQ(registeredBuild(), "v1");
  EXPECT_THAT(dirContainer().listManuallyLoadedServices(), ElementsAre("[wd::IVersioned]"));
  const auto locations = dirContainer().listManuallyLoadedBundles();
  ASSERT_EQ(locations.size(), 1U);
  // Installed from the watcher's own copy, never from the file in the directory.
  EXPECT_THAT(locations.front(), HasSubstr("/.relay-watch/"));
  EXPECT_EQ(log.matching("Watcher installed bundle versioned from " + versioned).size(), 1U);
  EXPECT_EQ(log.matching("Watcher started bundle versioned from " + versioned).size(), 1U);
}

TEST_P(DeployTest, ABundleRenamedInIsStarted) {
  startWatching();
  renameIn("wd_versioned_v1", versioned);

  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  EXPECT_THAT(recorder.kindsOf(versioned), ElementsAre("installed", "started"));
  EXPECT_EQ(registeredBuild(), "v1");
}

TEST_P(DeployTest, AFileWrittenSlowlyIsInstalledOnlyWhenComplete) {
  startWatching();
  std::ifstream source(builtBundle("wd_versioned_v1"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  {
    std::ofstream out(dir.path() / versioned, std::ios::binary);
    const std::size_t chunks = 8;
    const std::size_t chunk = bytes.size() / chunks + 1;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
      out.write(bytes.data() + offset, static_cast<std::streamsize>(std::min(chunk, bytes.size() - offset)));
      out.flush();
      // Following events, longer than the settle time: only the writer's open file marks it
      // unfinished. Polling, shorter than the interval: a scan must see the file unchanged.
      std::this_thread::sleep_for(std::chrono::milliseconds(GetParam() ? 5 : 60));
      EXPECT_THAT(recorder.kindsOf(versioned), IsEmpty()) << "after " << offset + chunk << " bytes";
    }
  }
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  EXPECT_THAT(recorder.kindsOf(versioned), ElementsAre("installed", "started"));
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
}

// v1 is replaced by v2 of the same bundle (same symbolic name); wd_dependent uses v1's service,
// and the container holds both bundles' services and the interface name wd::IVersioned.
void DeployTest::replaceVersioned(bool inPlace) {
  startWatching();
  renameIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  copyIn("wd_dependent", fileOf("wd_dependent"));
  ASSERT_TRUE(recorder.waitFor(Kind::started, fileOf("wd_dependent")));
  dirContainer().loadService("wd::IVersioned");
  const auto dependents = context.GetServiceReferences<wd::IDependent>();
  ASSERT_EQ(dependents.size(), 1U);
  EXPECT_EQ(context.GetService(dependents.front())->providerBuild(), "v1");
  const std::string dependentName = serviceIdFilter(dependents.front());
  const std::string v1Name = serviceIdFilter(context.GetServiceReferences<wd::IVersioned>().front());
  ASSERT_EQ(loadedRecords(dependentName), 1U);
  ASSERT_EQ(loadedRecords("wd::IVersioned"), 1U);

  if (inPlace) {
    copyIn("wd_versioned_v2", versioned);
  } else {
    renameIn("wd_versioned_v2", versioned);
  }
  ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned));

  EXPECT_THAT(recorder.kindsOf(versioned), ElementsAre("installed", "started", "updated"));
  EXPECT_EQ(registeredBuild(), "v2");
  EXPECT_EQ(context.GetServiceReferences<wd::IVersioned>().front().GetBundle().GetVersion().ToString(),
            "2.0.0");
  // The dependent's held service was given back and loaded again, as was the interface name,
  // which now holds v2's service; v1's id name is forgotten.
  EXPECT_EQ(loadedRecords(dependentName), 2U);
  EXPECT_EQ(loadedRecords("wd::IVersioned"), 2U);
  EXPECT_THAT(rememberedNames(), Not(Contains(v1Name)));
  EXPECT_THAT(rememberedNames(), Contains(dependentName));
  EXPECT_EQ(dirContainer().listManuallyLoadedServices().size(), 3U);
  EXPECT_EQ(log.matching("Watcher updated bundle versioned from " + versioned).size(), 1U);
  EXPECT_EQ(bundlesNamed(context, "wd_versioned").size(), 1U);
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles().size(), 2U);
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
}

TEST_P(DeployTest, ABundleRenamedOverRunsItsNewBuildAndItsDependentsServicesAreLoadedAgain) {
  replaceVersioned(false);
}

// The running build was loaded from a copy, so rewriting the file it came from cannot touch it.
TEST_P(DeployTest, ABundleRewrittenInPlaceRunsItsNewBuildAndItsDependentsServicesAreLoadedAgain) {
  replaceVersioned(true);
}

TEST_P(DeployTest, ARemovedBundleIsStoppedUninstalledAndForgotten) {
  startWatching();
  renameIn("wd_versioned_v1", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
  copyIn("wd_dependent", fileOf("wd_dependent"));
  ASSERT_TRUE(recorder.waitFor(Kind::started, fileOf("wd_dependent")));
  const auto dependents = context.GetServiceReferences<wd::IDependent>();
  ASSERT_EQ(dependents.size(), 1U);
  const std::string dependentName = serviceIdFilter(dependents.front());

  removeFile(versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::removed, versioned));

  EXPECT_THAT(recorder.kindsOf(versioned), ElementsAre("installed", "started", "stopped", "removed"));
  EXPECT_FALSE(installed("wd_versioned"));
  EXPECT_THAT(registered("wd::IVersioned"), IsEmpty());
  const auto locations = dirContainer().listManuallyLoadedBundles();
  ASSERT_EQ(locations.size(), 1U);
  EXPECT_THAT(locations.front(), HasSubstr(fileOf("wd_dependent")));
  EXPECT_EQ(loadedRecords(dependentName), 2U);
  EXPECT_THAT(dirContainer().listManuallyLoadedServices(), ElementsAre("[wd::IDependent]"));
  EXPECT_EQ(log.matching("Watcher stopped bundle versioned of removed file " + versioned).size(), 1U);
  EXPECT_EQ(log.matching("Watcher removed bundle versioned of file " + versioned).size(), 1U);

  // Back again under the same name: a new bundle.
  renameIn("wd_versioned_v2", versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::started, versioned, 2));
  EXPECT_EQ(registeredBuild(), "v2");
}

TEST_P(DeployTest, ABundleMovedToAnotherNameLeavesBeforeItComesBack) {
  startWatching();
  renameIn("wd_versioned_v1", "libz_versioned.so");
  ASSERT_TRUE(recorder.waitFor(Kind::started, "libz_versioned.so"));

  // One symbolic name under a new file name: the old one must go first, or the framework refuses it.
  std::filesystem::rename(dir.path() / "libz_versioned.so", dir.path() / "liba_versioned.so");
  ASSERT_TRUE(recorder.waitFor(Kind::started, "liba_versioned.so"));
  EXPECT_THAT(recorder.kindsOf("libz_versioned.so"),
              ElementsAre("installed", "started", "stopped", "removed"));
  EXPECT_EQ(registeredBuild(), "v1");
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
}

// Two builds of one bundle under two file names share the component name "versioned": the later
// one is the one recorded under it, and retiring the earlier file must not forget that record.
TEST_P(DeployTest, RemovingOneOfTwoFilesOfOneComponentNameKeepsTheOthersRecord) {
  startWatching();
  const std::string first = "liba_versioned.so";
  const std::string second = "libb_versioned.so";
  renameIn("wd_versioned_v1", first);
  ASSERT_TRUE(recorder.waitFor(Kind::started, first));
  renameIn("wd_versioned_v2", second);
  ASSERT_TRUE(recorder.waitFor(Kind::started, second));
  ASSERT_EQ(bundlesNamed(context, "wd_versioned").size(), 2U);

  removeFile(first);
  ASSERT_TRUE(recorder.waitFor(Kind::removed, first));
  const auto left = bundlesNamed(context, "wd_versioned");
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left.front().GetVersion().ToString(), "2.0.0");
  const auto locations = dirContainer().listManuallyLoadedBundles();
  ASSERT_EQ(locations.size(), 1U);
  EXPECT_EQ(locations.front(), left.front().GetLocation());

  dirContainer().stopBundle("versioned");
  EXPECT_NE(left.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_THAT(registered("wd::IVersioned"), IsEmpty());
  EXPECT_THAT(recorder.kindsOf(second), ElementsAre("installed", "started"));
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
}

// sv_startup registers one service per kind of startup-load filter, each named by its "tag".
TEST_P(DeployTest, WithAFilterTableOnlyTheServicesWhoseStartupFiltersPassAreHeld) {
  auto options = fastOptions();
  options.polling = GetParam();
  options.filterTable = us_container::FilterTable{{"os", {"linux", false}}};
  startWatcher(std::move(options));
  const std::string file = fileOf("sv_startup");
  copyIn("sv_startup", file);
  ASSERT_TRUE(recorder.waitFor(Kind::started, file));

  std::vector<std::string> held;
  std::vector<std::string> notHeld;
  for (const auto& reference : registered("test_interfaces::SvGamma")) {
    (heldByContainer(context, reference) ? held : notHeld).push_back(reference.GetProperty("tag").ToString());
  }
  EXPECT_THAT(held, UnorderedElementsAre("linux", "unlisted", "broken", "text", "bare"));
  EXPECT_THAT(notHeld, ElementsAre("windows"));
  EXPECT_EQ(dirContainer().listManuallyLoadedServices().size(), 5U);
}

// A deployment by link: the directory holds a link to a build in a staging folder.
class LinkedDeployTest : public DeployTest {
protected:
  // Builds v1 and v2 in folders of their own in staging, and v1 linked into the directory.
  void linkV1In() {
    for (const auto& [build, bundle] : {std::pair(v1, "wd_versioned_v1"), std::pair(v2, "wd_versioned_v2")}) {
      std::filesystem::create_directories(build.parent_path());
      std::filesystem::copy_file(builtBundle(bundle), build);
    }
    startWatching();
    std::filesystem::create_symlink(v1, dir.path() / versioned);
    ASSERT_TRUE(recorder.waitFor(Kind::started, versioned));
    EXPECT_EQ(registeredBuild(), "v1");
  }

  const std::filesystem::path v1 = staging.path() / "v1" / versioned;
  const std::filesystem::path v2 = staging.path() / "v2" / versioned;
};

INSTANTIATE_TEST_SUITE_P(Modes, LinkedDeployTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Polling" : "FileEvents"; });

TEST_P(LinkedDeployTest, ALinkIsStartedUpdatedWhenANewLinkReplacesItAndRemovedWithIt) {
  linkV1In();

  std::filesystem::create_symlink(v2, staging.path() / "next");
  std::filesystem::rename(staging.path() / "next", dir.path() / versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned));
  EXPECT_EQ(registeredBuild(), "v2");

  std::filesystem::remove(dir.path() / versioned);
  ASSERT_TRUE(recorder.waitFor(Kind::removed, versioned));
  EXPECT_THAT(recorder.kindsOf(versioned),
              ElementsAre("installed", "started", "updated", "stopped", "removed"));
  EXPECT_FALSE(installed("wd_versioned"));
  EXPECT_THAT(log.matching("Watcher failed"), IsEmpty());
}

TEST_P(LinkedDeployTest, ALinkWhoseTargetIsReplacedRunsTheNewBuild) {
  linkV1In();

  std::filesystem::copy_file(builtBundle("wd_versioned_v2"), v1.parent_path() / "next");
  std::filesystem::rename(v1.parent_path() / "next", v1);
  ASSERT_TRUE(recorder.waitFor(Kind::updated, versioned));
  EXPECT_EQ(registeredBuild(), "v2");
  EXPECT_THAT(recorder.kindsOf(versioned), ElementsAre("installed", "started", "updated"));
}

TEST_P(DeployTest, FiftyFilesAtOnceAreEachStartedOnce) {
  startWatching();
  const std::filesystem::path many(RELAY_TEST_MANY_BUNDLE_DIR);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(many)) {
    if (entry.path().extension() != ".so") {
      continue;
    }
    files.push_back(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), staging.path() / files.back());
  }
  ASSERT_EQ(files.size(), 50U);
  for (const auto& file : files) {
    std::filesystem::rename(staging.path() / file, dir.path() / file);
  }

  ASSERT_TRUE(recorder.waitForAll(Kind::started, 50));
  for (const auto& file : files) {
    EXPECT_THAT(recorder.kindsOf(file), ElementsAre("installed", "started")) << file;
  }
  EXPECT_EQ(dirContainer().listManuallyLoadedBundles().size(), 50U);
}

} // namespace
} // namespace relay::test
