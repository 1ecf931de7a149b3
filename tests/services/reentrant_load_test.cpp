#include "services_fixture.h"

#include <test_interfaces/sv_reentry.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using Texts = std::vector<std::string>;

// Runs its action, once, when sv_reentrant_factory makes an object: inside GetService, on the
// thread that called the container.
class ReentryProbe final : public test_interfaces::SvReentryProbe {
public:
  std::function<void()> action;
  void obtaining() override {
    if (auto once = std::exchange(action, nullptr)) {
      once();
    }
  }
};

struct Reentry {
  std::string label;
  // Whether the factory's service "t" is there before the first load, which then runs the
  // action; otherwise a first load holds "r1" and "r2", "t" appears, and a second load runs it.
  bool factoryFirst;
  std::function<void(MicroServicesContainer&, const std::string& name)> action;
  Texts held; // the tags the container holds afterwards, each once
};

void PrintTo(const Reentry& reentry, std::ostream* out) {
  *out << reentry.label;
}

class ReentrantLoadTest : public ServicesTest, public ::testing::WithParamInterface<Reentry> {};

// "t" ranks first, so its factory runs before the pair's services come up in the same load.
TEST_P(ReentrantLoadTest, HeldEntriesAgreeWithTheFrameworkAfterAFactoryCallsBack) {
  const auto& reentry = GetParam();
  const std::string name = nameOf<test_interfaces::SvReentrant>();
  const auto probe = std::make_shared<ReentryProbe>();
  context.RegisterService<test_interfaces::SvReentryProbe>(probe);
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(dir.add("sv_reentrant_pair"));
  if (reentry.factoryFirst) {
    startOutside("sv_reentrant_factory");
  } else {
    container.loadService(name);
    ASSERT_EQ(heldAmong({"r1", "r2"}), (Texts{"r1", "r2"}));
    startOutside("sv_reentrant_factory");
  }
  bool ran = false;
  probe->action = [&] {
    ran = true;
    reentry.action(container, name);
  };

  ASSERT_NO_THROW(container.loadService(name));

  ASSERT_TRUE(ran);
  Texts live = {"t"};
  for (const std::string tag : {"r1", "r2"}) {
    if (!context.GetServiceReferences(std::string(), "(tag=" + tag + ")").empty()) {
      live.push_back(tag);
    }
  }
  EXPECT_EQ(heldAmong(live), reentry.held);
  // One entry per service that the framework counts the container as using.
  EXPECT_EQ(container.listManuallyLoadedServices().size(), reentry.held.size());
  // Everything held is held under the name, which is remembered: unloading it gives all back.
  container.unloadService(name);
  EXPECT_EQ(heldAmong(live), Texts{});
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ReentrantLoadTest,
    ::testing::Values(
        Reentry{"LoadService",
                true,
                [](MicroServicesContainer& c, const std::string& name) { c.loadService(name); },
                {"t", "r1", "r2"}},
        Reentry{"UnloadService",
                false,
                [](MicroServicesContainer& c, const std::string& name) { c.unloadService(name); },
                {"t", "r1", "r2"}},
        Reentry{"Unload", false, [](MicroServicesContainer& c, const std::string&) { c.unload(); }, {"t"}},
        Reentry{"StopAllBundles",
                true,
                [](MicroServicesContainer& c, const std::string&) { c.stopAllBundles(); },
                {"t"}}),
    [](const ::testing::TestParamInfo<Reentry>& param) { return param.param.label; });

} // namespace
} // namespace relay::test
