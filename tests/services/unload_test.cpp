#include "services_fixture.h"
#include "support/lock_wait.h"

#include <test_interfaces/sv_container_probe.h>
#include <test_interfaces/sv_release_recorder.h>
#include <test_interfaces/sv_services.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::vector<std::string> factoryTags = {"a", "b", "c"};

// Unregisters at the end of the scope, so a test's service never outlives what it points to.
template <class Interface> class ScopedRegistration {
public:
  explicit ScopedRegistration(cppmicroservices::ServiceRegistration<Interface> registration)
      : m_registration(std::move(registration)) {}
  ~ScopedRegistration() {
    try {
      m_registration.Unregister();
    } catch (...) {
      // Already gone with the framework.
    }
  }
  ScopedRegistration(const ScopedRegistration&) = delete;
  ScopedRegistration& operator=(const ScopedRegistration&) = delete;

private:
  cppmicroservices::ServiceRegistration<Interface> m_registration;
};

class Recorder final : public test_interfaces::SvReleaseRecorder {
public:
  void released(const std::string& tag) override {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_tags.push_back(tag);
  }
  std::vector<std::string> tags() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_tags;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_tags;
};

// Called by sv_factory while it gets a service object back: lists the container's services from
// the bundle's own thread; the bundle then says whether that call returned in time.
class Probe final : public test_interfaces::SvContainerProbe {
public:
  explicit Probe(MicroServicesContainer& container) : m_container(container) {}

  void callContainer() override {
    const auto size = m_container.listManuallyLoadedServices().size();
    std::call_once(m_seenOnce, [&] { m_seen.set_value(size); });
  }
  void released(bool callReturned) override {
    std::call_once(m_releasedOnce, [&] { m_released.set_value(callReturned); });
  }

  std::future<std::size_t> seen() { return m_seen.get_future(); }
  std::future<bool> releasedInTime() { return m_released.get_future(); }

private:
  MicroServicesContainer& m_container;
  std::once_flag m_seenOnce;
  std::once_flag m_releasedOnce;
  std::promise<std::size_t> m_seen;
  std::promise<bool> m_released;
};

// Longer than sv_factory's own limit, so a deadlock shows as a failed call, not as a hang.
constexpr std::chrono::seconds waitLimit{60};

using UnloadServiceTest = ServicesTest;

TEST_F(UnloadServiceTest, ReleasesExactlyWhatWasLoadedUnderTheName) {
  startOutside("sv_provider");
  MicroServicesContainer container(context, dir.hostPath());
  container.unloadAllServices();
  container.unloadServices({});
  const auto alpha = nameOf<test_interfaces::SvAlpha>();
  container.loadService(alpha);
  container.loadService("(tag=a1)");
  container.loadService(nameOf<test_interfaces::SvGamma>());
  log.clear();

  container.unloadService(alpha);

  EXPECT_THAT(heldAmong(providerTags), ElementsAre("a1", "g")) << "a1 is also held under its filter";
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 2U);

  for (const auto& name : {alpha, std::string("test_interfaces::SvNothing"), std::string("( tag=a1)")}) {
    container.unloadService(name);
  }
  EXPECT_THAT(heldAmong(providerTags), ElementsAre("a1", "g"));

  container.unloadService("(tag=a1)");
  EXPECT_THAT(heldAmong(providerTags), ElementsAre("g"));
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(UnloadServiceTest, UnloadingAllGoesFromTheGreatestNameDown) {
  startOutside("sv_factory");
  const auto recorder = std::make_shared<Recorder>();
  const ScopedRegistration<test_interfaces::SvReleaseRecorder> registration(
      context.RegisterService<test_interfaces::SvReleaseRecorder>(recorder));
  MicroServicesContainer container(context, dir.hostPath());
  container.loadServices(std::vector<std::string>{"(tag=b)", "(tag=c)", "(tag=a)"});
  ASSERT_EQ(heldAmong(factoryTags), factoryTags);

  container.unloadAllServices();

  EXPECT_THAT(recorder->tags(), ElementsAre("c", "b", "a"));
  EXPECT_THAT(heldAmong(factoryTags), IsEmpty());
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
}

// Records each release like Recorder, and while the service tagged `tag` is given back runs
// `call`, on the releasing thread.
class ReleaseHook final : public test_interfaces::SvReleaseRecorder {
public:
  ReleaseHook(std::string tag, std::function<void()> call) : m_tag(std::move(tag)), m_call(std::move(call)) {}
  void released(const std::string& tag) override {
    m_tags.push_back(tag);
    if (tag == m_tag) {
      m_call();
    }
  }
  const std::vector<std::string>& tags() const { return m_tags; }

private:
  std::string m_tag;
  std::function<void()> m_call;
  std::vector<std::string> m_tags;
};

// The unload of every name works on the names held when it began: a name that the release code
// loads meanwhile stays, whether it sorts before the names still to unload or after them.
TEST_F(UnloadServiceTest, UnloadingAllLeavesTheNamesLoadedMeanwhile) {
  startOutside("sv_factory");
  MicroServicesContainer container(context, dir.hostPath());
  const auto hook = std::make_shared<ReleaseHook>("c", [&] {
    container.loadService("(&(tag=a))");
    container.loadService("(|(tag=b))");
  });
  const ScopedRegistration<test_interfaces::SvReleaseRecorder> registration(
      context.RegisterService<test_interfaces::SvReleaseRecorder>(hook));
  container.loadServices(std::vector<std::string>{"(tag=a)", "(tag=b)", "(tag=c)"});

  container.unloadAllServices();

  // a and b stay obtained under the names loaded meanwhile, so their factories are not told.
  EXPECT_THAT(hook->tags(), ElementsAre("c"));
  EXPECT_THAT(heldAmong(factoryTags), ElementsAre("a", "b"));
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 2U);

  container.unloadAllServices();
  EXPECT_THAT(hook->tags(), ElementsAre("c", "b", "a"));
  EXPECT_THAT(heldAmong(factoryTags), IsEmpty());
}

// Every name leaves the registries before the first release: release code that calls back into
// the container, an unload of everything included, finds nothing left to give back twice.
TEST_F(UnloadServiceTest, UnloadingAllGivesEverythingBackWhenTheReleaseCallsBack) {
  startOutside("sv_factory");
  MicroServicesContainer container(context, dir.hostPath());
  std::size_t listedDuringRelease = 99;
  const auto hook = std::make_shared<ReleaseHook>("c", [&] {
    listedDuringRelease = container.listManuallyLoadedServices().size();
    container.unloadAllServices();
  });
  const ScopedRegistration<test_interfaces::SvReleaseRecorder> registration(
      context.RegisterService<test_interfaces::SvReleaseRecorder>(hook));
  container.loadServices(std::vector<std::string>{"(tag=a)", "(tag=b)", "(tag=c)", "(|(tag=a)(tag=b))"});

  container.unloadAllServices();

  EXPECT_EQ(listedDuringRelease, 0U);
  EXPECT_THAT(hook->tags(), ElementsAre("c", "b", "a"));
  EXPECT_THAT(heldAmong(factoryTags), IsEmpty());
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
  EXPECT_THAT(log.matching("Error while unloading service "), IsEmpty());
}

TEST_F(UnloadServiceTest, UnloadingAListGoesInListOrder) {
  startOutside("sv_factory");
  const auto recorder = std::make_shared<Recorder>();
  const ScopedRegistration<test_interfaces::SvReleaseRecorder> registration(
      context.RegisterService<test_interfaces::SvReleaseRecorder>(recorder));
  MicroServicesContainer container(context, dir.hostPath());
  container.loadServices(std::vector<std::string>{"(tag=a)", "(tag=b)", "(tag=c)"});

  container.unloadServices({"(tag=b)", "(tag=nothing)", "(tag=a)"});

  EXPECT_THAT(recorder->tags(), ElementsAre("b", "a"));
  EXPECT_THAT(heldAmong(factoryTags), ElementsAre("c"));
}

class ReleaseOutsideTheLockTest : public UnloadServiceTest,
                                  public ::testing::WithParamInterface<ContainerCall> {};

// The provider's release code reaches the container from another thread and waits for it: that
// only returns if the service is given back after the container's lock is released.
TEST_P(ReleaseOutsideTheLockTest, ProviderMayCallTheContainerFromAnotherThread) {
  const std::string factory = dir.add("sv_factory");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(factory);
  const auto probe = std::make_shared<Probe>(container);
  auto releasedInTime = probe->releasedInTime();
  auto seen = probe->seen();
  const ScopedRegistration<test_interfaces::SvContainerProbe> registration(
      context.RegisterService<test_interfaces::SvContainerProbe>(probe));
  container.loadService("(tag=a)");
  ASSERT_TRUE(holdsTagged("a"));

  // A release under the container's lock would deadlock with the provider's caller: the run then
  // ends with a message instead of hanging.
  CallOnAnotherThread call([&] { GetParam().call(container); });
  call.finish();

  ASSERT_EQ(releasedInTime.wait_for(waitLimit), std::future_status::ready)
      << "the service was not given back";
  EXPECT_TRUE(releasedInTime.get()) << "the provider's call into the container did not return";
  ASSERT_EQ(seen.wait_for(waitLimit), std::future_status::ready);
  EXPECT_EQ(seen.get(), 0U) << "the registries changed before the release";
  // Reload and restart hold the name's service again afterwards; the unloads do not.
  EXPECT_EQ(holdsTagged("a"), !container.listManuallyLoadedServices().empty());
  EXPECT_THAT(log.matching("Error while unloading service "), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReleaseOutsideTheLockTest,
    ::testing::Values(
        ContainerCall{"unloadService", [](MicroServicesContainer& c) { c.unloadService("(tag=a)"); }},
        ContainerCall{"unloadServices", [](MicroServicesContainer& c) { c.unloadServices({"(tag=a)"}); }},
        ContainerCall{"unloadAllServices", [](MicroServicesContainer& c) { c.unloadAllServices(); }},
        ContainerCall{"reload", [](MicroServicesContainer& c) { c.reload(); }},
        ContainerCall{
            "restartBundle",
            [](MicroServicesContainer& c) { c.restartBundle(c.listManuallyLoadedBundles().front()); }}),
    callName);

} // namespace
} // namespace relay::test
