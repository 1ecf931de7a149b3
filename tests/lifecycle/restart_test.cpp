#include "lifecycle_fixture.h"

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using bedrock::log::severity::info;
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

// Bundles started by startAllBundles are recorded under their component names.
class RestartByOtherNames : public LifecycleTest {
protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    location = dir.add("lc_provider");
    container = std::make_unique<MicroServicesContainer>(context, dir.hostPath());
    container->startAllBundles();
    container->loadService("lc::S1");
    s1 = onlyService("lc::S1");
    probe->clear();
    log.clear();
  }
  void TearDown() override {
    container.reset();
    LifecycleTest::TearDown();
  }

  std::string location;
  std::unique_ptr<MicroServicesContainer> container;
  cppmicroservices::ServiceReferenceU s1;
};

TEST_F(RestartByOtherNames, AComponentNameIsNoLocationAndChangesNothing) {
  container->restartBundle("lc_provider");

  EXPECT_EQ(log.records(), Records{});
  EXPECT_EQ(probe->events(), Texts{});
  EXPECT_TRUE(heldByContainer(context, s1));
  EXPECT_EQ(container->listManuallyLoadedServices(), Texts{"[lc::S1]"});
  EXPECT_EQ(container->listManuallyLoadedBundles(), Texts{location});
}

TEST_F(RestartByOtherNames, ALocationThatIsNoRegistryKeyReloadsServicesButStopsNothing) {
  container->restartBundle(location);

  // The hold was dropped and taken again; the stop found nothing recorded under the location,
  // and the start recorded the bundle, already active, under it: the bundle is now recorded
  // under its component name and under its location.
  EXPECT_EQ(log.records(), (Records{{info, loadedLine("lc::S1")}}));
  EXPECT_EQ(probe->events(), Texts{});
  EXPECT_EQ(serviceIdText(onlyService("lc::S1")), serviceIdText(s1));
  EXPECT_TRUE(heldByContainer(context, s1));
  EXPECT_EQ(container->listManuallyLoadedBundles(), (Texts{location, location}));

  // The two names stop and start one bundle: a reload stops it once, starts it once and keeps
  // both names; an unload stops it and forgets both.
  probe->clear();
  container->reload();
  EXPECT_EQ(probe->events(), (Texts{"lc_provider stop (S1 users: 0)", "lc_provider start"}));
  EXPECT_EQ(container->listManuallyLoadedBundles(), (Texts{location, location}));
  EXPECT_EQ(container->listManuallyLoadedServices(), Texts{"[lc::S1]"});
  container->unload();
  EXPECT_EQ(bundleAt(context, location).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
  EXPECT_EQ(container->listManuallyLoadedBundles(), Texts{});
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
