#include "lifecycle_fixture.h"

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace relay::test {
namespace {

using bedrock::log::severity::info;
using relay::us_container::MicroServicesContainer;
using Records = std::vector<LogRecord>;
using Texts = std::vector<std::string>;

TEST_F(LifecycleTest, ReloadStartsTheSameBundlesAndObtainsTheSameNamesAnew) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto provider = dir.add("lc_provider");
  const auto user = dir.add("lc_user");
  container.startBundle(provider);
  container.startBundle(user);
  container.loadService("lc::S1");
  container.loadService("lc::S2");
  const auto firstS1 = onlyService("lc::S1");
  const auto firstS2 = onlyService("lc::S2");
  probe->clear();
  log.clear();

  container.reload();

  // Every bundle stopped before any started again.
  const auto events = probe->plainEvents();
  ASSERT_EQ(events.size(), 4U);
  EXPECT_EQ(sorted({events[0], events[1]}), (Texts{"lc_provider stop", "lc_user stop"}));
  EXPECT_EQ(sorted({events[2], events[3]}), (Texts{"lc_provider start", "lc_user start"}));
  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}, {info, loadedLine("lc::S2")}}));

  EXPECT_EQ(sorted(container.listManuallyLoadedBundles()), sorted({provider, user}));
  EXPECT_EQ(sorted(container.listManuallyLoadedServices()), (Texts{"[lc::S1]", "[lc::S2]"}));
  const auto secondS1 = onlyService("lc::S1");
  const auto secondS2 = onlyService("lc::S2");
  EXPECT_NE(serviceIdText(secondS1), serviceIdText(firstS1));
  EXPECT_NE(serviceIdText(secondS2), serviceIdText(firstS2));
  EXPECT_TRUE(heldByContainer(context, secondS1));
  EXPECT_TRUE(heldByContainer(context, secondS2));
}

// A name given back by unloadService is forgotten: the reload obtains the other names anew and
// leaves that one holding nothing.
TEST_F(LifecycleTest, ReloadDoesNotLoadANameUnloadedBeforeIt) {
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(dir.add("lc_provider"));
  container.startBundle(dir.add("lc_user"));
  container.loadService("lc::S1");
  container.loadService("lc::S2");
  container.unloadService("lc::S1");
  log.clear();

  container.reload();

  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S2")}}));
  EXPECT_EQ(container.listManuallyLoadedServices(), (Texts{"[lc::S2]"}));
  EXPECT_FALSE(heldByContainer(context, onlyService("lc::S1")));
  EXPECT_TRUE(heldByContainer(context, onlyService("lc::S2")));
}

// The all and filtered starts record a bundle under its component name, which names no file of
// the directory; the reload starts the very bundles that it stopped, under the same names.
TEST_F(LifecycleTest, ReloadStartsAgainBundlesRecordedUnderTheirComponentNames) {
  const auto alpha = dir.add("bl_alpha");
  const auto beta = dir.add("bl_beta");
  const auto gamma = dir.add("bl_gamma");
  const relay::us_container::FilterTable linux{{"os", {"linux", false}}};
  struct Start {
    const char* label;
    std::function<void(MicroServicesContainer&)> start;
    Texts started;
  };
  const std::vector<Start> starts = {
      {"all", [](MicroServicesContainer& c) { c.startAllBundles(); }, sorted({alpha, beta, gamma})},
      {"filtered", [&linux](MicroServicesContainer& c) { c.startBundles(linux); }, sorted({alpha, gamma})},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.label);
    MicroServicesContainer container(context, dir.hostPath());
    start.start(container);
    ASSERT_EQ(sorted(container.listManuallyLoadedBundles()), start.started);
    log.clear();

    container.reload();

    EXPECT_EQ(sorted(container.listManuallyLoadedBundles()), start.started);
    for (const auto& location : start.started) {
      EXPECT_EQ(bundleAt(context, location).GetState(), cppmicroservices::Bundle::STATE_ACTIVE) << location;
    }
    EXPECT_EQ(log.records(), Records{});
    container.stopBundle("alpha");
    EXPECT_EQ(bundleAt(context, alpha).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
  }
}

TEST_F(LifecycleTest, UnloadGivesServicesBackFirstAndASecondUnloadFindsNothing) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto provider = dir.add("lc_provider");
  container.startBundle(provider);
  container.loadService("lc::S1");
  probe->clear();
  log.clear();

  container.unload();

  EXPECT_EQ(probe->events(), Texts{"lc_provider stop (S1 users: 0)"});
  EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});

  container.unload();

  EXPECT_EQ(probe->events(), Texts{"lc_provider stop (S1 users: 0)"});
  EXPECT_EQ(log.records(), Records{});
}

TEST_F(LifecycleTest, UnloadAndReloadOfAnEmptyContainerDoNothing) {
  MicroServicesContainer container(context, dir.hostPath());
  dir.add("lc_provider");

  container.unload();
  container.reload();

  EXPECT_EQ(log.records(), Records{});
  EXPECT_EQ(context.GetBundles().size(), 1U);
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
}

// The framework forgets an uninstalled bundle's location, so the stop finds nothing to stop and
// the name stays recorded, however often the container is unloaded.
TEST_F(LifecycleTest, ABundleUninstalledBehindTheContainersBackStaysRecorded) {
  const auto provider = dir.add("lc_provider");
  {
    MicroServicesContainer container(context, dir.hostPath());
    container.startBundle(provider);
    bundleAt(context, provider).Uninstall();
    probe->clear();
    log.clear();

    container.unload();
    EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
    container.unload();
    EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
  }
  EXPECT_EQ(log.records(), Records{});
  EXPECT_EQ(probe->events(), Texts{});
}

} // namespace
} // namespace relay::test
