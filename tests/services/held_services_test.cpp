#include "services_fixture.h"

#include <test_interfaces/sv_services.h>

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/held_services.h>

#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace relay::test {
namespace {

using relay::us_container::heldServices;
using relay::us_container::heldServicesAs;
using relay::us_container::MicroServicesContainer;
using ::testing::IsEmpty;

// The held objects are the very ones the container obtained, reached without the framework, and
// typed access goes by the interfaces each was registered under.
TEST_F(ServicesTest, TheHeldObjectsOfANameAreThoseTheContainerObtained) {
  startOutside("sv_provider");
  MicroServicesContainer container(context, dir.hostPath());
  container.loadService("(tag=ab)");
  container.loadService("(tag=g)");

  auto held = heldServices(container, "(tag=ab)");
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(held.front().reference, tagged("ab"));
  auto alphas = heldServicesAs<test_interfaces::SvAlpha>(container, "(tag=ab)");
  auto betas = heldServicesAs<test_interfaces::SvBeta>(container, "(tag=ab)");
  ASSERT_EQ(alphas.size(), 1U);
  ASSERT_EQ(betas.size(), 1U);
  EXPECT_EQ(static_cast<void*>(alphas.front().get()),
            held.front().service->at(nameOf<test_interfaces::SvAlpha>()).get());
  EXPECT_THAT(heldServicesAs<test_interfaces::SvGamma>(container, "(tag=ab)"), IsEmpty());
  EXPECT_EQ(heldServicesAs<test_interfaces::SvGamma>(container, "(tag=g)").size(), 1U);
  EXPECT_THAT(heldServices(container, "(tag=a1)"), IsEmpty());

  // A copy keeps the object obtained after the container gave its hold back, until it goes.
  container.unloadService("(tag=ab)");
  EXPECT_THAT(heldServices(container, "(tag=ab)"), IsEmpty());
  EXPECT_TRUE(holdsTagged("ab"));
  held.clear();
  alphas.clear();
  EXPECT_TRUE(holdsTagged("ab"));
  betas.clear();
  EXPECT_FALSE(holdsTagged("ab"));
}

// The held objects are read on one thread while another loads and gives back the same name: each
// read sees the name holding its one object or nothing, never a hold half made or half gone.
TEST_F(ServicesTest, HeldObjectsAreReadUnderTheContainersLockWhileAnotherThreadLoadsAndUnloads) {
  startOutside("sv_provider");
  MicroServicesContainer container(context, dir.hostPath());
  const auto expected = tagged("ab");
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> reads{0};
  std::size_t seen = 0;
  std::size_t wrong = 0;
  std::thread reader([&] {
    started.wait();
    while (!done.load()) {
      const auto held = heldServices(container, "(tag=ab)");
      const auto alphas = heldServicesAs<test_interfaces::SvAlpha>(container, "(tag=ab)");
      for (const auto& entry : held) {
        wrong += entry.reference == expected && entry.service ? 0U : 1U;
      }
      for (const auto& alpha : alphas) {
        wrong += alpha ? 0U : 1U;
      }
      wrong += held.size() > 1U || alphas.size() > 1U ? 1U : 0U;
      seen += held.size();
      ++reads;
    }
  });
  go.set_value();
  // Loads and gives back until the reader has read many times meanwhile, however the threads run.
  for (std::size_t cycle = 0; cycle < 1000 || reads.load() < 20000; ++cycle) {
    container.loadService("(tag=ab)");
    container.unloadService("(tag=ab)");
  }
  container.loadService("(tag=ab)");
  done = true;
  reader.join();

  EXPECT_EQ(wrong, 0U) << "of " << reads.load() << " reads, " << seen << " objects seen";
  EXPECT_EQ(heldServicesAs<test_interfaces::SvAlpha>(container, "(tag=ab)").size(), 1U);
}

// Without a name: every held service once, though the listing names it once per name it is held
// under, and typed access finds every holder of the interface.
TEST_F(ServicesTest, EveryHeldServiceOnceWhateverNamesHoldIt) {
  startOutside("sv_provider");
  MicroServicesContainer container(context, dir.hostPath());
  container.loadService("(tag=ab)");
  container.loadService(nameOf<test_interfaces::SvBeta>());
  container.loadService("(tag=a1)");

  EXPECT_EQ(container.listManuallyLoadedServices().size(), 3U);
  const auto held = heldServices(container);
  ASSERT_EQ(held.size(), 2U);
  EXPECT_FALSE(held.front().reference == held.back().reference);
  const auto alphas = heldServicesAs<test_interfaces::SvAlpha>(container);
  ASSERT_EQ(alphas.size(), 2U);
  EXPECT_NE(alphas.front(), alphas.back());
  EXPECT_EQ(heldServicesAs<test_interfaces::SvBeta>(container).size(), 1U);
  EXPECT_THAT(heldServicesAs<test_interfaces::SvGamma>(container), IsEmpty());

  container.unloadAllServices();
  EXPECT_THAT(heldServices(container), IsEmpty());
}

} // namespace
} // namespace relay::test
