#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceEvent.h>
#include <cppmicroservices/ServiceTracker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class Greeter : public ev_test::IGreeter {
public:
  std::string greet() const override { return "hi"; }
};

// Lets every thread begin at once.
class StartLine {
public:
  explicit StartLine(int threads) : waiting_(threads) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      open_.notify_all();
      return;
    }
    open_.wait(lock, [this] { return waiting_ == 0; });
  }

private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

using ListenerConcurrencyTest = relay::test::FrameworkTest;

// Services come and go on some threads while listeners and trackers come and go on others; the
// listener present throughout hears every event exactly once, and the tracker ends up empty.
TEST_F(ListenerConcurrencyTest, ListenersComeAndGoWhileEventsFire) {
  constexpr int kRegistrars = 3;
  constexpr int kChurners = 3;
  constexpr int kRounds = 200;

  std::atomic<int> heard{0};
  auto steady = context.AddServiceListener([&heard](const cppmicroservices::ServiceEvent&) { ++heard; });
  cppmicroservices::ServiceTracker<ev_test::IGreeter> tracker(context);
  tracker.Open();

  StartLine start(kRegistrars + kChurners);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRegistrars; ++i) {
    threads.emplace_back([&] {
      start.arriveAndWait();
      for (int round = 0; round < kRounds; ++round) {
        auto registration = context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>());
        registration.SetProperties({{"round", round}});
        registration.Unregister();
      }
    });
  }
  std::atomic<int> transient{0};
  for (int i = 0; i < kChurners; ++i) {
    threads.emplace_back([&] {
      start.arriveAndWait();
      for (int round = 0; round < kRounds; ++round) {
        auto token = context.AddServiceListener(
            [&transient](const cppmicroservices::ServiceEvent&) { ++transient; }, "(round>=0)");
        cppmicroservices::ServiceTracker<ev_test::IGreeter> churning(context);
        try {
          churning.Open();
        } catch (const std::invalid_argument&) {
          // A service found at Open went before the tracker could get it, which both frameworks
          // report this way.
        }
        churning.GetServices();
        churning.Close();
        context.RemoveListener(std::move(token));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }

  EXPECT_EQ(heard.load(), kRegistrars * kRounds * 3);
  EXPECT_EQ(tracker.Size(), 0);
  EXPECT_EQ(tracker.GetTrackingCount(), kRegistrars * kRounds * 3);
  context.RemoveListener(std::move(steady));
}

} // namespace
