/*
 * Opens service trackers on a framework's bundle context, registers and removes services around
 * them, and checks what each tracker then holds. Services come from the fixture's add or from an
 * installed bundle, and carry a name in the ev.name property by which the tests tell them apart.
 * The tracking count runs through several tests: it is -1 while a tracker is closed, starts at 0
 * on opening, and rises by one for an addition, a modification or a removal. Where the calls
 * themselves matter, a customizer writes them down in order.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/LDAPFilter.h>
#include <cppmicroservices/ServiceException.h>
#include <cppmicroservices/ServiceTracker.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using cppmicroservices::LDAPFilter;
using cppmicroservices::ServiceReference;
using cppmicroservices::ServiceTracker;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

class Greeter : public ev_test::IGreeter {
public:
  explicit Greeter(std::string text) : text_(std::move(text)) {}
  std::string greet() const override { return text_; }

private:
  std::string text_;
};

std::string nameOf(const cppmicroservices::ServiceReferenceBase& reference) {
  return reference.GetProperty("ev.name").ToString();
}

template <class References> std::vector<std::string> namesOf(const References& references) {
  std::vector<std::string> names;
  for (const auto& reference : references) {
    names.push_back(nameOf(reference));
  }
  return names;
}

// Records each call and leaves out the services named "skip".
class Recorder : public cppmicroservices::ServiceTrackerCustomizer<ev_test::IGreeter, std::string> {
public:
  // The returned string becomes the tracked object and comes back in the later modified and
  // removed calls, so "kept" is followed as "kept!". A null return leaves the service untracked,
  // though the call is already recorded by then.
  std::shared_ptr<std::string> AddingService(const ServiceReference<ev_test::IGreeter>& reference) override {
    calls.push_back("added " + nameOf(reference));
    return nameOf(reference) == "skip" ? nullptr : std::make_shared<std::string>(nameOf(reference) + "!");
  }
  void ModifiedService(const ServiceReference<ev_test::IGreeter>& reference,
                       const std::shared_ptr<std::string>& object) override {
    calls.push_back("modified " + nameOf(reference) + " " + *object);
  }
  void RemovedService(const ServiceReference<ev_test::IGreeter>& reference,
                      const std::shared_ptr<std::string>& object) override {
    calls.push_back("removed " + nameOf(reference) + " " + *object);
  }

  std::vector<std::string> calls;
};

class TrackerTest : public relay::test::FrameworkTest {
protected:
  // The caller may drop the registration: the service stays registered, which add("three") and the
  // registrar thread rely on.
  cppmicroservices::ServiceRegistration<ev_test::IGreeter> add(const std::string& name, int ranking = 0) {
    return context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(name),
                                                      {{"ev.name", name}, {"service.ranking", ranking}});
  }

  relay::test::BundleDir dir;
};

TEST_F(TrackerTest, ByInterfaceItFollowsABundlesServicesInRankingOrder) {
  ServiceTracker<ev_test::IGreeter> tracker(context);
  EXPECT_EQ(tracker.GetTrackingCount(), -1);
  tracker.Open();
  EXPECT_TRUE(tracker.IsEmpty());
  EXPECT_EQ(tracker.GetTrackingCount(), 0);
  // With nothing tracked, GetService gives null while GetServiceReference throws, so callers have
  // to handle the two differently.
  EXPECT_EQ(tracker.GetService(), nullptr);
  EXPECT_THROW(tracker.GetServiceReference(), cppmicroservices::ServiceException);

  auto provider = context.InstallBundles(dir.add("ev_provider")).at(0);
  provider.Start();
  // The bundle has already registered "bonjour" and "hello", so this service brings both size and
  // count to 3. It has to come after Start, because the tie with "bonjour" is decided by the order
  // of registration.
  const auto tie = add("tie", 3);
  EXPECT_EQ(tracker.Size(), 3);
  EXPECT_EQ(tracker.GetTrackingCount(), 3);
  // At equal ranking the earlier registration wins.
  EXPECT_EQ(tracker.GetService()->greet(), "bonjour");
  EXPECT_EQ(nameOf(tracker.GetServiceReference()), "bonjour");
  EXPECT_THAT(namesOf(tracker.GetServiceReferences()), UnorderedElementsAre("bonjour", "tie", "hello"));
  std::vector<std::string> greetings;
  for (const auto& greeter : tracker.GetServices()) {
    greetings.push_back(greeter->greet());
  }
  EXPECT_THAT(greetings, UnorderedElementsAre("bonjour", "tie", "hello"));
  ServiceTracker<ev_test::IGreeter>::TrackingMap tracked;
  tracker.GetTracked(tracked);
  EXPECT_EQ(tracked.size(), 3u);

  provider.Stop();
  EXPECT_EQ(tracker.Size(), 1);
  // The count does not fall when services go: three additions plus two removals make 5.
  EXPECT_EQ(tracker.GetTrackingCount(), 5);
  EXPECT_EQ(tracker.GetService()->greet(), "tie");
  tracker.Close();
  EXPECT_EQ(tracker.GetTrackingCount(), -1);
  EXPECT_EQ(tracker.GetService(), nullptr);
}

TEST_F(TrackerTest, ByFilterOrByReferenceItTracksOnlyWhatMatches) {
  const auto one = add("one");
  const auto two = add("two");
  ServiceTracker<ev_test::IGreeter> byFilter(context, LDAPFilter("(ev.name=two)"));
  ServiceTracker<ev_test::IGreeter> byReference(context, one.GetReference());
  // With void as the service type the tracker is not bound to one interface, and GetService yields
  // a map keyed by interface name.
  ServiceTracker<void> anything(context, LDAPFilter("(ev.name=*)"));
  byFilter.Open();
  byReference.Open();
  anything.Open();

  EXPECT_THAT(namesOf(byFilter.GetServiceReferences()), ElementsAre("two"));
  EXPECT_THAT(namesOf(byReference.GetServiceReferences()), ElementsAre("one"));
  EXPECT_EQ(anything.Size(), 2);
  const auto map = anything.GetService();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->count("ev_test::IGreeter"), 1u);

  add("three");
  EXPECT_EQ(byFilter.Size(), 1);
  EXPECT_EQ(byReference.Size(), 1);
  EXPECT_EQ(anything.Size(), 3);
}

TEST_F(TrackerTest, ACustomizerChoosesWhatIsTrackedAndHearsEveryChange) {
  Recorder recorder;
  ServiceTracker<ev_test::IGreeter, std::string> tracker(context, &recorder);
  auto kept = add("kept");
  tracker.Open();
  const auto skipped = add("skip");
  kept.SetProperties({{"ev.name", std::string("kept")}, {"ev.size", 2}});
  EXPECT_EQ(tracker.Size(), 1);
  EXPECT_EQ(*tracker.GetService(), "kept!");
  // One for adding "kept" and one for modifying it; the service that the customizer turned down
  // does not count.
  EXPECT_EQ(tracker.GetTrackingCount(), 2);

  tracker.Remove(kept.GetReference());
  EXPECT_TRUE(tracker.IsEmpty());
  // Remove ends the tracking but not the registration, so this property change meets a matching
  // service that is untracked and adds it afresh. Hence the record shows "added kept" a second
  // time instead of another modification.
  kept.SetProperties({{"ev.name", std::string("kept")}});
  EXPECT_EQ(tracker.Size(), 1);
  tracker.Close();

  EXPECT_THAT(recorder.calls, ElementsAre("added kept", "added skip", "modified kept kept!",
                                          "removed kept kept!", "added kept", "removed kept kept!"));
}

TEST_F(TrackerTest, WaitForServiceReturnsOnceOneComesOrTheTimeIsUp) {
  ServiceTracker<ev_test::IGreeter> tracker(context);
  EXPECT_EQ(tracker.WaitForService(std::chrono::milliseconds(1)), nullptr);
  tracker.Open();
  EXPECT_EQ(tracker.WaitForService(std::chrono::milliseconds(1)), nullptr);
  EXPECT_THROW(tracker.WaitForService(std::chrono::milliseconds(-1)), std::invalid_argument);

  // Whether the registration comes before or during the wait, the wait ends with it.
  std::thread registrar([this] { add("late"); });
  // Without an argument the wait has no time limit, so a missed registration would hang here
  // rather than fail.
  const auto greeter = tracker.WaitForService();
  // The join comes before the fatal assertion: leaving the test with a joinable std::thread would
  // terminate the program.
  registrar.join();
  ASSERT_TRUE(greeter);
  EXPECT_EQ(greeter->greet(), "late");
}

TEST_F(TrackerTest, ClosingGivesBackEveryTrackedObject) {
  // Declared before the tracker so that it is destroyed after it: the tracker is still open when
  // the test ends and calls the recorder while closing.
  Recorder recorder;
  ServiceTracker<ev_test::IGreeter, std::string> tracker(context, &recorder);
  const auto a = add("a");
  const auto b = add("b", 5);
  tracker.Open();
  tracker.Close();
  // A second Close does nothing, so the record holds one removal for each service.
  tracker.Close();
  EXPECT_THAT(recorder.calls, UnorderedElementsAre("added a", "added b", "removed a a!", "removed b b!"));

  tracker.Open();
  EXPECT_EQ(tracker.Size(), 2);
  // Reopening starts the count from zero again, and the two services found make 2.
  EXPECT_EQ(tracker.GetTrackingCount(), 2);
}

} // namespace
