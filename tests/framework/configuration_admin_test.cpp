/*
 * Checks a ConfigurationAdmin bundle, either the in-tree one or the installed one, through what
 * its consumers are told. The fixture starts the bundle and fetches its service; the tests then
 * update and remove configurations and compare the calls noted by recorder bundles or by services
 * that the test registers itself. Notifications arrive on another thread, so a test waits for an
 * update's future with finish, for a number of calls with waitFor, or for everything asked so far
 * with settle, which is what makes it possible to check that nothing was told. Where the two
 * implementations differ, RELAY_FRAMEWORK_TEST_IN_TREE limits the check or skips the test.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/cm_recorder.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>
#include <cppmicroservices/cm/ConfigurationAdmin.hpp>
#include <cppmicroservices/cm/ConfigurationListener.hpp>
#include <cppmicroservices/cm/ManagedService.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using cppmicroservices::any_cast;
using cppmicroservices::AnyMap;
using cppmicroservices::Bundle;
using cppmicroservices::service::cm::Configuration;
using cppmicroservices::service::cm::ConfigurationAdmin;
using cppmicroservices::service::cm::ConfigurationEvent;
using cppmicroservices::service::cm::ConfigurationEventType;
using cppmicroservices::service::cm::ConfigurationListener;
using cppmicroservices::service::cm::ManagedService;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::UnorderedElementsAre;

// Only turns a hang into a failure.
constexpr std::chrono::seconds deadline{30};

// Keys ignore case, and a later entry replaces an earlier one with the same key: {"n", 1} followed
// by {"N", 2} leaves one entry that holds 2.
AnyMap props(std::initializer_list<std::pair<const std::string, cppmicroservices::Any>> entries) {
  AnyMap map(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  for (const auto& [key, value] : entries) {
    map[key] = value;
  }
  return map;
}

// Throws when "n" is absent or is not an int, so it must not be given the empty properties that
// announce a removal.
int numberIn(const AnyMap& properties) {
  return any_cast<int>(properties.at("n"));
}

// Waits at most for the deadline. On a timeout the ASSERT returns before get(), which would
// otherwise block without limit; on a ready future get() returns at once or rethrows what the
// update failed with.
void finish(const std::shared_future<void>& future) {
  ASSERT_EQ(future.wait_for(deadline), std::future_status::ready)
      << "ConfigurationAdmin did not tell in time";
  future.get();
}

// Keeps the order of the listing, which the tests do not rely on when they expect several pids.
// GetPid throws on a removed configuration, so the list must hold live ones.
std::vector<std::string> pidsOf(const std::vector<std::shared_ptr<Configuration>>& configurations) {
  std::vector<std::string> pids;
  for (const auto& configuration : configurations) {
    pids.push_back(configuration->GetPid());
  }
  return pids;
}

// A ManagedService the test registers itself, which hands each update to a function.
class CallbackService : public ManagedService {
public:
  explicit CallbackService(std::function<void(const AnyMap&)> onUpdated)
      : m_onUpdated(std::move(onUpdated)) {}
  void Updated(const AnyMap& properties) override { m_onUpdated(properties); }

private:
  // Runs on the thread that tells the update, so what it captures must be guarded or handed over
  // by a promise, and must live until the service is unregistered.
  std::function<void(const AnyMap&)> m_onUpdated;
};

// Events may be added while the test reads them, so both sides take the lock, and events() returns
// a copy that can be checked without it.
class EventRecorder : public ConfigurationListener {
public:
  void configurationEvent(const ConfigurationEvent& event) override {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
  }
  std::vector<ConfigurationEvent> events() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

private:
  std::mutex m_mutex;
  std::vector<ConfigurationEvent> m_events;
};

// A framework with the ConfigurationAdmin bundle started, the in-tree one or the installed one.
class ConfigurationAdminTest : public relay::test::FrameworkTest {
protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    auto installed = context.InstallBundles(RELAY_TEST_CM_BUNDLE);
    ASSERT_EQ(installed.size(), 1u);
    adminBundle = installed.front();
    adminBundle.Start();
    // The bundle registers its service while it starts, so the reference can only be asked for
    // after Start.
    adminReference = context.GetServiceReference<ConfigurationAdmin>();
    ASSERT_TRUE(adminReference);
    admin = context.GetService(adminReference);
    ASSERT_TRUE(admin);
  }

  void TearDown() override {
    // Their state belongs to the test body, so they go before the stop tells them anything.
    for (auto& registration : ownServices) {
      registration.Unregister();
    }
    FrameworkTest::TearDown();
  }

  // The service.pid property is what ties the service to the configuration of that pid. The
  // registration is kept so that TearDown can withdraw it.
  void registerManaged(const std::string& pid, std::function<void(const AnyMap&)> onUpdated) {
    ownServices.push_back(context.RegisterService<ManagedService>(
        std::make_shared<CallbackService>(std::move(onUpdated)), {{"service.pid", pid}}));
  }

  Bundle start(const std::string& name) {
    // at(0) throws when nothing was installed, so a wrong name ends the test here and not at a
    // later lookup.
    auto bundle = context.InstallBundles(relay::test::builtBundle(name).string()).at(0);
    bundle.Start();
    return bundle;
  }

  // Null when no recorder with that pid is registered. A recorder belongs to its bundle's current
  // run, so it has to be looked up again after that bundle was restarted.
  std::shared_ptr<cm_test::IRecorder> recorderOf(const std::string& pid) {
    const auto references = context.GetServiceReferences<cm_test::IRecorder>("(service.pid=" + pid + ")");
    return references.empty() ? nullptr : context.GetService(references.front());
  }

  // Both frameworks' ConfigurationAdmin tell on one thread in order: once an update of an
  // unrelated pid has been told, everything asked for before it has been too.
  void settle() { finish(admin->GetConfiguration("cm.settle")->Update(props({{"n", ++settles}}))); }

  Bundle adminBundle;
  std::vector<cppmicroservices::ServiceRegistration<ManagedService>> ownServices;
  cppmicroservices::ServiceReference<ConfigurationAdmin> adminReference;
  std::shared_ptr<ConfigurationAdmin> admin;
  // Gives each settle another number: the first sends n = 1, the next n = 2. The configuration
  // cm.settle stays behind and shows up in later listings.
  int settles = 0;
};

TEST_F(ConfigurationAdminTest, TheBundleRegistersTheService) {
  EXPECT_EQ(adminBundle.GetSymbolicName(), "configuration_admin");
  EXPECT_EQ(adminBundle.GetState(), Bundle::STATE_ACTIVE);
  EXPECT_EQ(adminReference.GetBundle(), adminBundle);
}

TEST_F(ConfigurationAdminTest, AManagedServiceIsToldOnRegistrationOnlyOfAnUpdatedConfiguration) {
  auto bundle = start("cm_managed");
  // There is no call to wait for when silence is expected, so settle first lets any notification
  // that is under way arrive.
  settle();
  EXPECT_THAT(recorderOf("cm.managed")->calls(), IsEmpty()) << "no configuration yet";

  // Asking for a configuration creates it, but until its first update it counts as having nothing
  // to tell, even to a service that registers afterwards.
  const auto configuration = admin->GetConfiguration("cm.managed");
  bundle.Stop();
  bundle.Start();
  settle();
  EXPECT_THAT(recorderOf("cm.managed")->calls(), IsEmpty()) << "a configuration never updated";

  finish(configuration->Update(props({{"n", 1}})));
  bundle.Stop();
  bundle.Start();
  // The restart registered a new recorder, so the one call it has is the one made on registration,
  // not the one for the update before the restart.
  const auto calls = recorderOf("cm.managed")->waitFor(1, deadline);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(numberIn(calls[0].properties), 1);
  // waitFor returns as soon as one call is there; settling and counting again would show a second
  // one that came late.
  settle();
  EXPECT_EQ(recorderOf("cm.managed")->calls().size(), 1u);
}

TEST_F(ConfigurationAdminTest, EachUpdateReachesTheManagedServiceInOrderOnAnotherThread) {
  start("cm_managed");
  const auto recorder = recorderOf("cm.managed");
  const auto configuration = admin->GetConfiguration("cm.managed");
  // The count goes 0, then 2 after two updates, stays at 2 for equal properties, and goes to 3 and
  // 4 for the changed and the empty ones. The recorder must end with the same four calls.
  EXPECT_EQ(configuration->GetChangeCount(), 0u);

  finish(configuration->Update(props({{"n", 1}})));
  finish(configuration->Update(props({{"n", 2}})));
  EXPECT_EQ(configuration->GetChangeCount(), 2u);

  // The first of the pair says whether the properties differed, the second is the future, which
  // can be waited for even when nothing was changed.
  const auto same = configuration->UpdateIfDifferent(props({{"n", 2}}));
  EXPECT_FALSE(same.first);
  finish(same.second);
  settle();
  EXPECT_EQ(configuration->GetChangeCount(), 2u);

  const auto changed = configuration->UpdateIfDifferent(props({{"n", 3}}));
  EXPECT_TRUE(changed.first);
  finish(changed.second);
  EXPECT_EQ(configuration->GetChangeCount(), 3u);

  // An update with empty properties reaches the service just as a removal does, but it counts as a
  // change and leaves the configuration in the listing.
  finish(configuration->Update(AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS)));
  EXPECT_EQ(configuration->GetChangeCount(), 4u);
  EXPECT_THAT(pidsOf(admin->ListConfigurations("(pid=cm.managed)")), ElementsAre("cm.managed"))
      << "updated with empty properties, the configuration stays";

  const auto calls = recorder->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(numberIn(calls[0].properties), 1);
  EXPECT_EQ(numberIn(calls[1].properties), 2);
  EXPECT_EQ(numberIn(calls[2].properties), 3);
  EXPECT_TRUE(calls[3].properties.empty());
  for (const auto& call : calls) {
    EXPECT_NE(call.thread, std::this_thread::get_id());
  }
}

TEST_F(ConfigurationAdminTest, PropertiesAreToldAndKeptAsGiven) {
  start("cm_managed");
  start("cm_factory");
  finish(admin->GetConfiguration("cm.managed")->Update(props({{"color", std::string("red")}})));
  finish(
      admin->GetFactoryConfiguration("cm.factory", "one")->Update(props({{"color", std::string("blue")}})));

  // No settle is needed before the calls are read: finish returned only once each update had been
  // told.
  for (const auto& [pid, told] :
       {std::pair{std::string("cm.managed"), recorderOf("cm.managed")->calls()},
        std::pair{std::string("cm.factory~one"), recorderOf("cm.factory")->calls()}}) {
    SCOPED_TRACE(pid);
    const auto stored = admin->GetConfiguration(pid)->GetProperties();
    ASSERT_EQ(told.size(), 1u);
    // The stored and the told properties must pass the same checks: the one given entry, and no
    // pid or factory pid added to it.
    for (const auto& properties : {stored, told[0].properties}) {
      EXPECT_EQ(properties.size(), 1u);
      EXPECT_EQ(properties.count("service.pid"), 0u);
      EXPECT_EQ(properties.count("service.factoryPid"), 0u);
      EXPECT_EQ(properties.count("pid"), 0u);
      EXPECT_EQ(properties.count("COLOR"), 1u) << "keys ignore case";
    }
  }
}

TEST_F(ConfigurationAdminTest, RemovingTellsTheManagedServiceWithEmptyPropertiesAndEndsTheConfiguration) {
  start("cm_managed");
  const auto recorder = recorderOf("cm.managed");
  const auto configuration = admin->GetConfiguration("cm.managed");
  finish(configuration->Update(props({{"n", 1}})));
  // The removal is the second call, and its empty properties are all that sets it apart from the
  // update before it.
  finish(configuration->Remove());

  const auto calls = recorder->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].properties.empty());

  // The removed configuration object is still in the test's hands, but apart from GetInstanceCount
  // its methods now throw, the plain getters included.
  EXPECT_THROW(configuration->Update(props({{"n", 2}})), std::runtime_error);
  EXPECT_THROW(configuration->UpdateIfDifferent(props({{"n", 2}})), std::runtime_error);
  EXPECT_THROW(configuration->Remove(), std::runtime_error);
  EXPECT_THROW(configuration->GetPid(), std::runtime_error);
  EXPECT_THROW(configuration->GetFactoryPid(), std::runtime_error);
  EXPECT_THROW(configuration->GetProperties(), std::runtime_error);
  EXPECT_THROW(configuration->GetChangeCount(), std::runtime_error);
  EXPECT_EQ(configuration->GetInstanceCount(), 1u);
  EXPECT_THAT(admin->ListConfigurations(), IsEmpty());

  // The same pid now gives a new object with no changes and no properties. Only the instance count
  // remembers the removed one: it was 1 and is now 2.
  const auto again = admin->GetConfiguration("cm.managed");
  EXPECT_NE(again, configuration);
  EXPECT_EQ(again->GetChangeCount(), 0u);
  EXPECT_TRUE(again->GetProperties().empty());
  EXPECT_EQ(again->GetInstanceCount(), 2u);
  // Creating the configuration again must tell nothing, so the recorder still has the two calls
  // from before.
  settle();
  EXPECT_EQ(recorder->calls().size(), 2u);
}

TEST_F(ConfigurationAdminTest, RemovingAConfigurationNeverUpdatedTellsNobody) {
  start("cm_managed");
  start("cm_factory");
  // The configurations are created and removed without an update in between, so the consumers were
  // never told of anything that could now be gone.
  finish(admin->GetConfiguration("cm.managed")->Remove());
  finish(admin->GetFactoryConfiguration("cm.factory", "one")->Remove());
  settle();
  EXPECT_THAT(recorderOf("cm.managed")->calls(), IsEmpty());
  EXPECT_THAT(recorderOf("cm.factory")->calls(), IsEmpty());
}

TEST_F(ConfigurationAdminTest, FactoryConfigurationsMakeUpdateAndRemoveInstances) {
  start("cm_factory");
  const auto recorder = recorderOf("cm.factory");

  const auto created = admin->CreateFactoryConfiguration("cm.factory");
  const auto createdPid = created->GetPid();
  // The generated pid is the factory pid, a "~" and letters or digits; two calls for the same
  // factory must give different ones.
  EXPECT_THAT(createdPid, MatchesRegex("cm\\.factory~[0-9A-Za-z]+"));
  EXPECT_EQ(created->GetFactoryPid(), "cm.factory");
  EXPECT_NE(admin->CreateFactoryConfiguration("cm.factory")->GetPid(), createdPid);
  EXPECT_EQ(admin->GetConfiguration(createdPid), created);

  const auto named = admin->GetFactoryConfiguration("cm.factory", "one");
  EXPECT_EQ(named->GetPid(), "cm.factory~one");
  EXPECT_EQ(named->GetFactoryPid(), "cm.factory");
  EXPECT_EQ(admin->GetConfiguration("cm.factory~one"), named);
  // The factory pid is the part before the "~", even when the configuration is asked for by its
  // full pid: "cm.factory~two" gives "cm.factory", while "cm.plain" has no "~" and so no factory
  // pid.
  EXPECT_EQ(admin->GetConfiguration("cm.factory~two")->GetFactoryPid(), "cm.factory");
  EXPECT_EQ(admin->GetConfiguration("cm.plain")->GetFactoryPid(), "");

  finish(created->Update(props({{"n", 1}})));
  finish(named->Update(props({{"n", 2}})));
  finish(named->Remove());
  settle();

  const auto calls = recorder->calls();
  // Several instances exist by now, but only two were updated and one of those removed, which
  // makes three calls.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, "updated");
  EXPECT_EQ(calls[0].pid, createdPid);
  EXPECT_EQ(numberIn(calls[0].properties), 1);
  EXPECT_EQ(calls[1].kind, "updated");
  EXPECT_EQ(calls[1].pid, "cm.factory~one");
  EXPECT_EQ(numberIn(calls[1].properties), 2);
  EXPECT_EQ(calls[2].kind, "removed");
  EXPECT_EQ(calls[2].pid, "cm.factory~one");
}

TEST_F(ConfigurationAdminTest, AFactoryRegisteredLaterIsToldOfEachUpdatedInstance) {
  finish(admin->GetFactoryConfiguration("cm.factory", "one")->Update(props({{"n", 1}})));
  const auto created = admin->CreateFactoryConfiguration("cm.factory");
  finish(created->Update(props({{"n", 2}})));
  // This instance is never updated and the next one belongs to another factory, so neither may
  // reach the recorder.
  admin->GetFactoryConfiguration("cm.factory", "never");
  finish(admin->GetFactoryConfiguration("cm.other", "one")->Update(props({{"n", 3}})));

  start("cm_factory");
  const auto recorder = recorderOf("cm.factory");
  // Waiting for two calls and then settling shows both that the expected ones came and that no
  // third one followed.
  recorder->waitFor(2, deadline);
  settle();
  // The test leaves open in which order the instances are told, so the pids are compared as a set;
  // the count below is needed because a set would hide an instance told twice.
  std::set<std::string> pids;
  for (const auto& call : recorder->calls()) {
    EXPECT_EQ(call.kind, "updated");
    pids.insert(call.pid);
  }
  EXPECT_THAT(pids, UnorderedElementsAre("cm.factory~one", created->GetPid()));
  EXPECT_EQ(recorder->calls().size(), 2u);
}

TEST_F(ConfigurationAdminTest, ListConfigurationsFiltersUpdatedConfigurationsByPropertiesAndPid) {
  finish(admin->GetConfiguration("cm.a")->Update(props({{"color", std::string("red")}, {"n", 1}})));
  finish(admin->GetConfiguration("cm.b")->Update(props({{"color", std::string("blue")}, {"n", 5}})));
  finish(admin->GetFactoryConfiguration("cm.f", "x")->Update(props({{"color", std::string("red")}})));
  // Created but never updated, so it must be absent from the full listing as well as from a filter
  // that names its pid.
  admin->GetConfiguration("cm.c");

  EXPECT_THAT(pidsOf(admin->ListConfigurations()), UnorderedElementsAre("cm.a", "cm.b", "cm.f~x"));
  EXPECT_THAT(pidsOf(admin->ListConfigurations("(color=red)")), UnorderedElementsAre("cm.a", "cm.f~x"));
  // A filter can name the pid although the pid is not among the stored properties.
  EXPECT_THAT(pidsOf(admin->ListConfigurations("(pid=cm.b)")), ElementsAre("cm.b"));
  EXPECT_THAT(pidsOf(admin->ListConfigurations("(pid=cm.f~*)")), ElementsAre("cm.f~x"));
  // cm.a has n = 1, cm.b has n = 5 and cm.f~x has no n at all, so only cm.b passes.
  EXPECT_THAT(pidsOf(admin->ListConfigurations("(&(color=*)(n>=2))")), ElementsAre("cm.b"));
  EXPECT_THAT(admin->ListConfigurations("(pid=cm.c)"), IsEmpty()) << "never updated";
  EXPECT_THROW(admin->ListConfigurations("(bad"), std::invalid_argument);
}

TEST_F(ConfigurationAdminTest, StoppingTheBundleTellsTheConsumersTheirConfigurationsAreGone) {
  start("cm_managed");
  start("cm_factory");
  const auto managed = recorderOf("cm.managed");
  const auto factory = recorderOf("cm.factory");
  finish(admin->GetConfiguration("cm.managed")->Update(props({{"n", 1}})));
  finish(admin->GetFactoryConfiguration("cm.factory", "one")->Update(props({{"n", 2}})));
  // Never updated, so the stop must not report it as removed: the factory's calls stay at two, the
  // update and the removal of the other instance.
  admin->GetFactoryConfiguration("cm.factory", "never");

  // The installed bundle tells them as its service object goes, so the test lets it go first.
  admin.reset();
  adminBundle.Stop();

  // Nothing is left to settle with once the bundle has stopped, so the test waits for the number
  // of calls instead.
  const auto managedCalls = managed->waitFor(2, deadline);
  ASSERT_EQ(managedCalls.size(), 2u);
  EXPECT_TRUE(managedCalls[1].properties.empty());
  const auto factoryCalls = factory->waitFor(2, deadline);
  ASSERT_EQ(factoryCalls.size(), 2u);
  EXPECT_EQ(factoryCalls[1].kind, "removed");
  EXPECT_EQ(factoryCalls[1].pid, "cm.factory~one");
}

TEST_F(ConfigurationAdminTest, ARestartedBundleKeepsNoConfigurationAndTracksTheConsumersAgain) {
  start("cm_managed");
  const auto recorder = recorderOf("cm.managed");
  finish(admin->GetConfiguration("cm.managed")->Update(props({{"n", 1}})));
  admin.reset();
  adminBundle.Stop();
  adminBundle.Start();
  // The old reference belonged to the stopped run, so a new one is asked for.
  admin = context.GetService(context.GetServiceReference<ConfigurationAdmin>());
  ASSERT_TRUE(admin);

  EXPECT_THAT(admin->ListConfigurations(), IsEmpty());
  const auto fresh = admin->GetConfiguration("cm.managed");
  EXPECT_EQ(fresh->GetChangeCount(), 0u);
  // The instance counts start over with the bundle: here it is 1 again, whereas a removal within
  // one run takes it to 2.
  EXPECT_EQ(fresh->GetInstanceCount(), 1u);
  finish(fresh->Update(props({{"n", 2}})));
  const auto calls = recorder->calls();
  // The consumer's bundle ran on throughout, so the same recorder has the update before the stop,
  // the empty properties at the stop and the update after the restart.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(numberIn(calls[0].properties), 1);
  EXPECT_TRUE(calls[1].properties.empty()) << "told at the stop";
  EXPECT_EQ(numberIn(calls[2].properties), 2);
}

TEST_F(ConfigurationAdminTest, ABundleManifestDeclaresConfigurationsWhileTheBundleIsActive) {
  start("cm_managed");
  start("cm_factory");
  const auto managed = recorderOf("cm.managed");
  const auto factory = recorderOf("cm.factory");
  // Started after both consumers, so that the recorders are there when the declared configurations
  // are told.
  auto declaring = start("cm_declared");

  auto managedCalls = managed->waitFor(1, deadline);
  ASSERT_EQ(managedCalls.size(), 1u);
  EXPECT_EQ(numberIn(managedCalls[0].properties), 7);
  auto factoryCalls = factory->waitFor(1, deadline);
  ASSERT_EQ(factoryCalls.size(), 1u);
  EXPECT_EQ(factoryCalls[0].pid, "cm.factory~declared");
  EXPECT_EQ(numberIn(factoryCalls[0].properties), 8);
  // Of the two declared configurations only cm.managed has from=manifest among its properties.
  EXPECT_THAT(pidsOf(admin->ListConfigurations("(from=manifest)")), ElementsAre("cm.managed"));
  EXPECT_THAT(admin->ListConfigurations("(pid=cm.no_properties)"), IsEmpty())
      << "an entry without properties";

  declaring.Stop();
  managedCalls = managed->waitFor(2, deadline);
  ASSERT_EQ(managedCalls.size(), 2u);
  EXPECT_TRUE(managedCalls[1].properties.empty());
  factoryCalls = factory->waitFor(2, deadline);
  ASSERT_EQ(factoryCalls.size(), 2u);
  EXPECT_EQ(factoryCalls[1].kind, "removed");
  // The listing can be empty here only because no settle has run yet; the one further down leaves
  // cm.settle in the last listing.
  EXPECT_THAT(admin->ListConfigurations(), IsEmpty());

  // A declared configuration updated since is no longer the bundle's to take away.
  declaring.Start();
  // The third call is the declaration made again. It must have come before the update, which is
  // then the fourth.
  managed->waitFor(3, deadline);
  finish(admin->GetConfiguration("cm.managed")->Update(props({{"n", 9}})));
  declaring.Stop();
  // The factory instance was not updated since, so the stop still removes it: updated, removed,
  // updated and removed make four calls. That shows the stop has taken effect before the managed
  // service is checked.
  factory->waitFor(4, deadline);
  settle();
  // A fifth call would mean that the stop had taken away the updated configuration too.
  EXPECT_EQ(managed->calls().size(), 4u);
  EXPECT_EQ(numberIn(admin->GetConfiguration("cm.managed")->GetProperties()), 9);
  EXPECT_THAT(pidsOf(admin->ListConfigurations()), UnorderedElementsAre("cm.managed", "cm.settle"));
}

TEST_F(ConfigurationAdminTest, AConsumerMayWaitInsideItsNotificationForAnotherUpdate) {
  // A promise can be set only once, so cm.other must be told a single time.
  std::promise<void> toldOther;
  registerManaged("cm.other", [&toldOther](const AnyMap&) { toldOther.set_value(); });
  registerManaged("cm.waiter", [this](const AnyMap&) {
    // The outer notification occupies the thread that tells, and the inner update has to be told
    // while it waits. The wait therefore goes through the future from SafeUpdate and not through
    // the plain one from Update.
    admin->GetConfiguration("cm.other")->SafeUpdate(props({{"n", 1}}))->get();
  });

  finish(admin->GetConfiguration("cm.waiter")->Update(props({{"n", 1}})));
  // Waiting for zero seconds only asks for the state: the outer update is finished, so the inner
  // one must already have been told.
  EXPECT_EQ(toldOther.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the inner update was told before the outer notification returned";
}

TEST_F(ConfigurationAdminTest, ConcurrentUpdatesEndWithTheLastPropertiesTold) {
  constexpr int threads = 4;
  constexpr int updates = 40;
  // What one consumer was told. The notifying thread adds to it and the test reads it, so each has
  // a lock of its own.
  struct Told {
    std::mutex mutex;
    std::vector<int> numbers;
  };
  // Shared with the consumers, which the framework may still hold as the test ends.
  const auto told = std::make_shared<std::vector<Told>>(threads + 1);
  // With four threads the indices 0 to 3 are the threads' own configurations, and 4 is the one
  // that all of them update.
  for (int index = 0; index <= threads; ++index) {
    registerManaged("cm.concurrent." + std::to_string(index), [told, index](const AnyMap& properties) {
      const std::lock_guard<std::mutex> lock((*told)[index].mutex);
      (*told)[index].numbers.push_back(numberIn(properties));
    });
  }

  // Each update's future is done once it was told; a later one's does not wait for it on the
  // installed framework, whose queue of one configuration can run behind another's.
  std::vector<std::vector<std::shared_future<void>>> futures(threads);
  std::vector<std::thread> updaters;
  for (int index = 0; index < threads; ++index) {
    // Each updater appends only to futures[index], and the outer vector got its full size before
    // the threads started, so the futures need no lock.
    updaters.emplace_back([this, index, &futures] {
      const auto own = admin->GetConfiguration("cm.concurrent." + std::to_string(index));
      const auto shared = admin->GetConfiguration("cm.concurrent." + std::to_string(threads));
      for (int number = 1; number <= updates; ++number) {
        futures[index].push_back(own->Update(props({{"n", number}})));
        // The number tells which thread sent it: the 7th update of thread 2 is 2007. With 40
        // updates each, the ranges of the threads cannot overlap.
        futures[index].push_back(shared->Update(props({{"n", index * 1000 + number}})));
      }
    });
  }
  // The futures are read only after the join, when no thread adds to them any more.
  for (auto& updater : updaters) {
    updater.join();
  }
  for (const auto& ofThread : futures) {
    for (const auto& future : ofThread) {
      finish(future);
    }
  }

  for (int index = 0; index <= threads; ++index) {
    SCOPED_TRACE(index);
    const auto& numbers = (*told)[index].numbers;
    const std::lock_guard<std::mutex> lock((*told)[index].mutex);
    ASSERT_FALSE(numbers.empty());
    const auto stored = admin->GetConfiguration("cm.concurrent." + std::to_string(index))->GetProperties();
    // The installed one can end one configuration updated from several threads at once on a
    // stale notice: it takes the change count for the notice after letting its lock go.
    if (index < threads || RELAY_FRAMEWORK_TEST_IN_TREE) {
      EXPECT_EQ(numbers.back(), numberIn(stored)) << "the last told is the stored one";
    }
    // Only a thread's own configuration has a fixed order, rising to 40. In the shared one the
    // threads mix freely, so there the most that can be asked is that the last number told is the
    // stored one.
    if (index < threads) {
      EXPECT_EQ(numbers.back(), updates);
      EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()))
          << "one thread's updates are told in their order";
    }
  }
}

TEST_F(ConfigurationAdminTest, AListenerHearsEachUpdateAndRemoval) {
  const auto listener = std::make_shared<EventRecorder>();
  // The registration is not kept for TearDown: the listener owns the events it records, so being
  // told after the test body has ended touches nothing that is gone.
  context.RegisterService<ConfigurationListener>(listener);
  const auto configuration = admin->GetConfiguration("cm.heard");
  finish(configuration->Update(props({{"n", 1}})));
  finish(configuration->Remove());
  const auto factoryConfiguration = admin->GetFactoryConfiguration("cm.factory", "one");
  finish(factoryConfiguration->Update(props({{"n", 1}})));
  settle();

  const auto events = listener->events();
  // The settle is an update as well and may add an event of its own, so three is the least and
  // only the first three are examined.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].getType(), ConfigurationEventType::CM_UPDATED);
  EXPECT_EQ(events[0].getPid(), "cm.heard");
  EXPECT_EQ(events[0].getFactoryPid(), "");
  EXPECT_EQ(events[0].getReference(), adminReference);
  EXPECT_EQ(events[1].getType(), ConfigurationEventType::CM_DELETED);
  EXPECT_EQ(events[1].getPid(), "cm.heard");
  EXPECT_EQ(events[2].getType(), ConfigurationEventType::CM_UPDATED);
  if (RELAY_FRAMEWORK_TEST_IN_TREE) {
    // The installed one names a factory configuration's pid as the factory pid, and no pid.
    EXPECT_EQ(events[2].getPid(), "cm.factory~one");
    EXPECT_EQ(events[2].getFactoryPid(), "cm.factory");
  }
}

// The installed one blocks forever here.
TEST_F(ConfigurationAdminTest, ANotificationWaitingForItselfFailsRatherThanHangs) {
  if (!RELAY_FRAMEWORK_TEST_IN_TREE) {
    GTEST_SKIP() << "the installed ConfigurationAdmin waits forever";
  }
  // The notification needs the future of the very update that caused it, which SafeUpdate returns
  // only to the test. It is passed on through this promise, and the callback blocks in
  // ownFuture.get() until it arrives.
  std::promise<std::shared_ptr<cppmicroservices::ThreadpoolSafeFuture>> own;
  auto ownFuture = own.get_future().share();
  std::promise<std::string> failure;
  registerManaged("cm.self", [&](const AnyMap& properties) {
    // Empty properties are no update of this test, and handling them would set the promise a
    // second time, which throws.
    if (properties.empty()) {
      return;
    }
    try {
      ownFuture.get()->wait();
      // Both outcomes fill the promise, so a wait that returns normally gives a failed expectation
      // and not a timeout.
      failure.set_value("");
    } catch (const std::logic_error& error) {
      failure.set_value(error.what());
    }
  });
  own.set_value(admin->GetConfiguration("cm.self")->SafeUpdate(props({{"n", 1}})));
  auto reason = failure.get_future();
  // The test thread waits here with a limit, and not on the update's own future, so a hang in the
  // callback shows up as a failure.
  ASSERT_EQ(reason.wait_for(deadline), std::future_status::ready);
  EXPECT_THAT(reason.get(), testing::HasSubstr("its own completion"));
}

TEST_F(ConfigurationAdminTest, StoppingTheBundleFromItsOwnNotificationFailsRatherThanHangs) {
  if (!RELAY_FRAMEWORK_TEST_IN_TREE) {
    GTEST_SKIP() << "the installed ConfigurationAdmin waits forever";
  }
  std::promise<std::string> failure;
  registerManaged("cm.stopper", [&](const AnyMap&) {
    try {
      // The stop would have to wait for the notification that called it, so it must throw here.
      // The text is handed to the test through the promise.
      adminBundle.Stop();
      failure.set_value("");
    } catch (const std::exception& error) {
      failure.set_value(error.what());
    }
  });
  // The returned future is not waited for; the outcome comes through the promise alone.
  admin->GetConfiguration("cm.stopper")->Update(props({{"n", 1}}));
  auto reason = failure.get_future();
  ASSERT_EQ(reason.wait_for(deadline), std::future_status::ready);
  EXPECT_THAT(reason.get(), testing::HasSubstr("from inside one of its own notifications"));
  // The exception does not keep the bundle running: it ends up resolved, as after an ordinary
  // stop.
  EXPECT_EQ(adminBundle.GetState(), Bundle::STATE_RESOLVED);
}

} // namespace
