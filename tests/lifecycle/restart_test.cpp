#include "lifecycle_fixture.h"

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using bedrock::log::severity::info;
using bedrock::log::severity::warning;
using relay::us_container::MicroServicesContainer;
using Records = std::vector<LogRecord>;
using Texts = std::vector<std::string>;

TEST_F(LifecycleTest, RestartingAProviderDropsWhatItsUsersOfferAndRestartsOnlyTheProvider) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto provider = dir.add("lc_provider");
  const auto user = dir.add("lc_user");
  container.startBundle(provider);
  container.startBundle(user);
  container.loadService("lc::S1");
  container.loadService("lc::S2");
  const auto firstS1 = onlyService("lc::S1");
  const auto s2 = onlyService("lc::S2");
  probe->clear();
  log.clear();

  container.restartBundle(provider);

  // Both holds went back before the provider stopped: only lc_user still used S1 then, and
  // lc_user itself was neither stopped nor started.
  EXPECT_EQ(probe->events(), (Texts{"lc_provider stop (S1 users: 1)", "lc_provider start"}));
  // Both names were loaded again, in ascending order, and each held something anew.
  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}, {info, loadedLine("lc::S2")}}));

  const auto secondS1 = onlyService("lc::S1");
  EXPECT_NE(serviceIdText(secondS1), serviceIdText(firstS1));
  EXPECT_TRUE(heldByContainer(context, secondS1));
  EXPECT_EQ(serviceIdText(onlyService("lc::S2")), serviceIdText(s2));
  EXPECT_TRUE(heldByContainer(context, s2));
  EXPECT_EQ(sorted(container.listManuallyLoadedServices()), (Texts{"[lc::S1]", "[lc::S2]"}));
  EXPECT_EQ(sorted(container.listManuallyLoadedBundles()), sorted({provider, user}));
  EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_EQ(bundleAt(context, user).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
}

// However the host started the bundles, a restart by any name the container recorded for the
// provider, or by its location, restarts that one bundle once and leaves the records as they were.
struct StartCase {
  const char* label;
  std::function<void(MicroServicesContainer&, const std::string& provider, const std::string& user)> start;
  Texts providerNames; // besides its location
};

const StartCase startCases[] = {
    {"all",
     [](MicroServicesContainer& c, const auto&, const auto&) { c.startAllBundles(); },
     {"Greeting Provider"}},
    {"filtered",
     [](MicroServicesContainer& c, const auto&, const auto&) {
       c.startBundles(relay::us_container::FilterTable{{"os", {"linux", false}}});
     },
     {"Greeting Provider"}},
    {"by file name",
     [](MicroServicesContainer& c, const auto&, const auto&) {
       c.startBundles(std::vector<std::string>{"lc_provider", "lc_user"});
     },
     {"lc_provider"}},
    {"by location",
     [](MicroServicesContainer& c, const auto& provider, const auto& user) {
       c.startBundles(std::vector<std::string>{provider, user});
     },
     {}},
    {"by file name and by location",
     [](MicroServicesContainer& c, const auto& provider, const auto& user) {
       c.startBundles(std::vector<std::string>{"lc_provider", provider, user});
     },
     {"lc_provider"}},
};

TEST_F(LifecycleTest, ARestartByAnyRecordedNameOrTheLocationRestartsThatBundleOnce) {
  const auto provider = dir.add("lc_provider");
  const auto user = dir.add("lc_user");
  for (const auto& startCase : startCases) {
    Texts texts = startCase.providerNames;
    texts.push_back(provider);
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(startCase.label) + ", restarted by " + text);
      MicroServicesContainer container(context, dir.hostPath());
      startCase.start(container, provider, user);
      container.loadService("lc::S1");
      container.loadService("lc::S2");
      const Texts recorded = sorted(container.listManuallyLoadedBundles());
      const auto s2 = onlyService("lc::S2");

      // Twice: the records the first restart left are those a second one goes by.
      for (int round = 0; round < 2; ++round) {
        const auto s1 = onlyService("lc::S1");
        probe->clear();
        log.clear();

        container.restartBundle(text);

        // The held services went back before the provider stopped, so only lc_user used S1 then;
        // lc_user itself was neither stopped nor started. It went on using the first S1, so the
        // second restart affects the provider alone.
        if (round == 0) {
          EXPECT_EQ(probe->events(), (Texts{"lc_provider stop (S1 users: 1)", "lc_provider start"}));
          EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}, {info, loadedLine("lc::S2")}}));
        } else {
          EXPECT_EQ(probe->events(), (Texts{"lc_provider stop (S1 users: 0)", "lc_provider start"}));
          EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}}));
        }
        const auto renewed = onlyService("lc::S1");
        EXPECT_NE(serviceIdText(renewed), serviceIdText(s1));
        EXPECT_TRUE(heldByContainer(context, renewed));
        EXPECT_EQ(serviceIdText(onlyService("lc::S2")), serviceIdText(s2));
        EXPECT_TRUE(heldByContainer(context, s2));
        EXPECT_EQ(sorted(container.listManuallyLoadedBundles()), recorded);
      }
    }
    // Each container stopped what it started.
    EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
  }
}

TEST_F(LifecycleTest, ARestartOfATextThatMatchesNothingChangesNothingAndSaysSo) {
  const auto provider = dir.add("lc_provider");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  container.loadService("lc::S1");
  const auto s1 = onlyService("lc::S1");
  probe->clear();
  log.clear();

  for (const auto& text : Texts{"lc_provider", "Greeting", (dir.path() / "libmissing.so").string()}) {
    container.restartBundle(text);
  }

  const std::string tail = ", no bundle is recorded under that name or installed at that location";
  EXPECT_EQ(
      log.records(),
      (Records{{warning, "Unable to restart bundle: lc_provider" + tail},
               {warning, "Unable to restart bundle: Greeting" + tail},
               {warning, "Unable to restart bundle: " + (dir.path() / "libmissing.so").string() + tail}}));
  EXPECT_EQ(probe->events(), Texts{});
  EXPECT_TRUE(heldByContainer(context, s1));
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
}

// A bundle that the host started itself is no record of the container's: its location takes the
// older way, through stopBundle and startBundle under that text, which finds nothing recorded to
// stop and then records the bundle, already active, under its location.
TEST_F(LifecycleTest, ARestartByTheLocationOfABundleNotRecordedReloadsItsServicesAndRecordsIt) {
  const auto provider = dir.add("lc_provider");
  context.InstallBundles(provider).front().Start();
  MicroServicesContainer container(context, dir.hostPath());
  container.loadService("lc::S1");
  const auto s1 = onlyService("lc::S1");
  probe->clear();
  log.clear();

  container.restartBundle(provider);

  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}}));
  EXPECT_EQ(probe->events(), Texts{});
  EXPECT_EQ(serviceIdText(onlyService("lc::S1")), serviceIdText(s1));
  EXPECT_TRUE(heldByContainer(context, s1));
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
}

TEST_F(LifecycleTest, BundlesThatUseEachOtherAreEachExaminedOnce) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto first = dir.add("lc_cycle_a");
  const auto second = dir.add("lc_cycle_b");
  container.startBundle(first);
  container.startBundle(second);
  {
    const auto a = context.GetService(context.GetServiceReference<lc::CycleA>());
    const auto b = context.GetService(context.GetServiceReference<lc::CycleB>());
    ASSERT_TRUE(a->usePeer());
    ASSERT_TRUE(b->usePeer());
  }
  container.loadService("lc::CycleA");
  container.loadService("lc::CycleB");
  const auto cycleB = onlyService("lc::CycleB");
  probe->clear();
  log.clear();

  container.restartBundle(first);

  // lc_cycle_b uses lc_cycle_a's service, so its own service was dropped and loaded again too.
  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::CycleA")}, {info, loadedLine("lc::CycleB")}}));
  EXPECT_EQ(probe->events(), (Texts{"lc_cycle_a stop", "lc_cycle_a start"}));
  EXPECT_TRUE(heldByContainer(context, onlyService("lc::CycleA")));
  EXPECT_EQ(serviceIdText(onlyService("lc::CycleB")), serviceIdText(cycleB));
  EXPECT_TRUE(heldByContainer(context, cycleB));
}

TEST_F(LifecycleTest, ABundleWithoutServicesIsStillStoppedAndStarted) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto provider = dir.add("lc_provider");
  const auto empty = dir.add("lc_empty");
  container.startBundle(provider);
  container.startBundle(empty);
  container.loadService("lc::S1");
  const auto s1 = onlyService("lc::S1");
  probe->clear();
  log.clear();

  container.restartBundle(empty);

  EXPECT_EQ(probe->events(), (Texts{"lc_empty stop", "lc_empty start"}));
  // The names were loaded again, and the one still held added nothing.
  EXPECT_EQ(log.records(), Records{});
  EXPECT_TRUE(heldByContainer(context, s1));
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{"[lc::S1]"});
  EXPECT_EQ(sorted(container.listManuallyLoadedBundles()), sorted({provider, empty}));
}

// The restart starts the very bundle that it stopped, through the location recorded for the
// name, and so needs nothing from the bundle directory: with the library file gone from it, the
// bundle still restarts, and no install is tried.
TEST_F(LifecycleTest, ARestartStartsTheBundleThatStoppedWithoutInstallingAgain) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto empty = dir.add("lc_empty");
  container.startBundle(empty);
  std::filesystem::remove(empty);
  probe->clear();
  log.clear();

  container.restartBundle(empty);

  EXPECT_EQ(probe->events(), (Texts{"lc_empty stop", "lc_empty start"}));
  EXPECT_EQ(log.records(), Records{});
  EXPECT_EQ(bundleAt(context, empty).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{empty});
}

// A service id filter names one registration: once its bundle restarts, the name holds nothing,
// and since ids are never reused it is forgotten instead of being queried at every restart.
TEST_F(LifecycleTest, ServiceIdFiltersThatHoldNothingAfterRestartOrReloadAreForgotten) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto provider = dir.add("lc_provider");
  container.startBundle(provider);
  container.loadService("lc::S1");
  container.loadAllServices();
  const auto first = onlyService("lc::S1");
  const auto firstName = serviceIdFilter(first);
  ASSERT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}, {info, loadedLine(firstName)}}));
  log.clear();

  container.restartBundle(provider);
  const auto second = onlyService("lc::S1");
  EXPECT_NE(serviceIdText(second), serviceIdText(first));
  EXPECT_TRUE(heldByContainer(context, second));
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{"[lc::S1]"});
  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}, {info, forgottenLine(firstName)}}));
  log.clear();

  // Forgotten: the next restart queries the interface name alone.
  container.restartBundle(provider);
  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}}));
  log.clear();

  container.loadAllServices();
  const auto thirdName = serviceIdFilter(onlyService("lc::S1"));
  ASSERT_EQ(log.records(), (Records{{info, loadedLine(thirdName)}}));
  log.clear();

  container.reload();
  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}, {info, forgottenLine(thirdName)}}));
  const auto fourth = onlyService("lc::S1");
  EXPECT_TRUE(heldByContainer(context, fourth));
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{"[lc::S1]"});
  log.clear();

  container.reload();
  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}}));

  // What a host does to hold the new registrations under id filters: load them again.
  container.loadAllServices();
  EXPECT_EQ(container.listManuallyLoadedServices(), (Texts{"[lc::S1]", "[lc::S1]"}));
}

} // namespace
} // namespace relay::test
