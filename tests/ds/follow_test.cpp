#include "ds_fixture.h"
#include "support/framework_queries.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/follow.h>
#include <relay/us_container/held_services.h>

#include <cppmicroservices/Constants.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* greeterName = "demo::IGreeter";
constexpr const char* userName = "demo::IUser";
const std::vector<std::string> demoInterfaces{greeterName, userName};

// The container follows the framework while the runtime re-registers on its own: after each
// change, exactly the current registrations of the provider's and the user's interfaces are held,
// each once, and nothing that left.
class DsFollow : public DsTest {
protected:
  void SetUp() override {
    DsTest::SetUp();
    follow.emplace(dirContainer(), [this](const us_container::WatchEvent& event) {
      const std::lock_guard<std::mutex> lock(eventsMutex);
      events.push_back(event);
    });
  }
  void TearDown() override {
    if (watcher) {
      watcher->stop();
      watcher.reset();
    }
    follow.reset();
    DsTest::TearDown();
  }

  /// Whether the container holds each current registration of `interfaceName` and nothing else
  /// of it.
  bool holdsExactlyTheCurrent(const std::string& interfaceName) {
    const auto current = context.GetServiceReferences(interfaceName);
    std::size_t held = 0;
    for (const auto& entry : us_container::heldServices(dirContainer())) {
      const auto classes = entry.reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS);
      if (classes.ToString().find(interfaceName) == std::string::npos) {
        continue;
      }
      ++held;
      if (std::find(current.begin(), current.end(), entry.reference) == current.end()) {
        return false;
      }
    }
    return held == current.size();
  }

  bool holdsExactlyTheCurrentDemoServices(std::size_t users = 3) {
    return registered(greeterName) == 1 && registered(userName) == users &&
           std::all_of(demoInterfaces.begin(), demoInterfaces.end(),
                       [&](const std::string& name) { return holdsExactlyTheCurrent(name); });
  }

  /// What every held user says, sorted.
  std::vector<std::string> heldUsersSay() {
    std::vector<std::string> said;
    for (const auto& user : us_container::heldServicesAs<demo::IUser>(dirContainer())) {
      said.push_back(user->greeting());
    }
    std::sort(said.begin(), said.end());
    return said;
  }

  void startWatcher() {
    us_container::WatchOptions options;
    options.polling = true;
    options.pollInterval = std::chrono::milliseconds(20);
    options.settleTime = std::chrono::milliseconds(10);
    watcher = std::make_unique<us_container::DirectoryWatcher>(dirContainer(), options);
    watcher->start();
  }

  /// The reasons of the follower's events of `kind`.
  std::vector<std::string> reasonsOf(us_container::WatchEvent::Kind kind) {
    const std::lock_guard<std::mutex> lock(eventsMutex);
    std::vector<std::string> reasons;
    for (const auto& event : events) {
      if (event.kind == kind) {
        reasons.push_back(event.reason);
      }
    }
    return reasons;
  }

  std::mutex eventsMutex;
  std::vector<us_container::WatchEvent> events;
  std::optional<us_container::FollowRegistrations> follow;
  std::unique_ptr<us_container::DirectoryWatcher> watcher;
};

struct HoldForm {
  const char* label;
  std::function<void(MicroServicesContainer&)> hold;
};

void PrintTo(const HoldForm& form, std::ostream* out) {
  *out << form.label;
}

const std::vector<HoldForm> holdForms{
    {"byInterfaceNames",
     [](MicroServicesContainer& c) {
       c.loadService(greeterName);
       c.loadService(userName);
     }},
    {"loadAllServices", [](MicroServicesContainer& c) { c.loadAllServices(); }},
    {"filteredLoad", [](MicroServicesContainer& c) { c.loadServices(us_container::FilterTable{}); }},
};

class DsFollowHolding : public DsFollow, public ::testing::WithParamInterface<HoldForm> {};

// A configuration change replaces the greeter (no Modified method) and, through the static
// reference, the static user: both successors are held, the users greet with the new words.
TEST_P(DsFollowHolding, ConfigurationChangeLeavesExactlyTheCurrentObjectsHeld) {
  linkExtenders();
  dir.add("ds_provider");
  dir.add("ds_user");
  dirContainer().startAllBundles();
  ASSERT_TRUE(waitUntil([&] { return registered(greeterName) == 1 && registered(userName) == 3; }));
  GetParam().hold(dirContainer());
  ASSERT_TRUE(waitUntil([&] { return holdsExactlyTheCurrentDemoServices(); }));

  configureGreeting("hi");
  EXPECT_TRUE(waitUntil([&] {
    const auto said = heldUsersSay();
    return holdsExactlyTheCurrentDemoServices() && said.size() == 3 &&
           std::all_of(said.begin(), said.end(),
                       [](const std::string& words) { return words.rfind("hi #", 0) == 0; });
  })) << "held users say "
      << ::testing::PrintToString(heldUsersSay());
  // Its events name the successors by their interfaces, without the runtime's factory marker.
  const auto held = reasonsOf(us_container::WatchEvent::Kind::serviceHeld);
  EXPECT_THAT(held, Contains(HasSubstr("[demo::IGreeter] registered")));
  EXPECT_THAT(held, Each(Not(HasSubstr("org.cppmicroservices.factory"))));
}

// A restart of the provider by its component name, followed: the same.
TEST_P(DsFollowHolding, ProviderRestartLeavesExactlyTheCurrentObjectsHeld) {
  linkExtenders();
  dir.add("ds_provider");
  dir.add("ds_user");
  dirContainer().startAllBundles();
  ASSERT_TRUE(waitUntil([&] { return registered(greeterName) == 1 && registered(userName) == 3; }));
  GetParam().hold(dirContainer());
  ASSERT_TRUE(waitUntil([&] { return holdsExactlyTheCurrentDemoServices(); }));
  const auto before = onlyOne(context.GetServiceReferences(greeterName), "the greeter before");

  dirContainer().restartBundle("greetings");
  EXPECT_TRUE(waitUntil([&] {
    const auto now = context.GetServiceReferences(greeterName);
    return now.size() == 1 && !(now.front() == before) && holdsExactlyTheCurrentDemoServices();
  }));
}

INSTANTIATE_TEST_SUITE_P(Forms, DsFollowHolding, ::testing::ValuesIn(holdForms),
                         [](const ::testing::TestParamInfo<HoldForm>& param) {
                           return std::string(param.param.label);
                         });

// A name asked for before anything registered it is remembered and holds what comes later.
TEST_F(DsFollow, LateRegistrationIsHeld) {
  dirContainer().loadService(userName);
  dirContainer().loadService(greeterName);
  linkExtenders();
  dir.add("ds_provider");
  dir.add("ds_user");
  dirContainer().startAllBundles();
  EXPECT_TRUE(waitUntil([&] { return holdsExactlyTheCurrentDemoServices(); }));
}

struct FileOrder {
  const char* label;
  std::string provider;
  std::string user;
};

void PrintTo(const FileOrder& order, std::ostream* out) {
  *out << order.label;
}

class DsFollowWatch : public DsFollow, public ::testing::WithParamInterface<FileOrder> {};

// The watcher's first pass holds the same whatever the files' order, and an update of the
// provider's file leaves exactly its successors held.
TEST_P(DsFollowWatch, FirstPassAndProviderUpdateHoldTheCurrentObjects) {
  linkExtenders();
  std::filesystem::copy_file(builtBundle("ds_provider"), dir.path() / GetParam().provider);
  std::filesystem::copy_file(builtBundle("ds_user"), dir.path() / GetParam().user);
  startWatcher();
  ASSERT_TRUE(waitUntil([&] { return holdsExactlyTheCurrentDemoServices(); }));
  const auto before = onlyOne(context.GetServiceReferences(greeterName), "the greeter before");

  // Another build of the provider: the same code with a byte more after its sections.
  {
    std::ifstream in(builtBundle("ds_provider"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto next = dir.path() / ".next";
    std::ofstream(next, std::ios::binary) << bytes << '\n';
    std::filesystem::rename(next, dir.path() / GetParam().provider);
  }
  EXPECT_TRUE(waitUntil([&] {
    const auto now = context.GetServiceReferences(greeterName);
    return now.size() == 1 && !(now.front() == before) && holdsExactlyTheCurrentDemoServices();
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, DsFollowWatch,
    ::testing::Values(FileOrder{"userFileFirst", "libz_provider.so", "liba_user.so"},
                      FileOrder{"providerFileFirst", "liba_provider.so", "libz_user.so"}),
    [](const ::testing::TestParamInfo<FileOrder>& param) { return std::string(param.param.label); });

} // namespace
} // namespace relay::test
