#include "watch/watch_fixture.h"

#include <test_interfaces/fl_services.h>

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/follow.h>
#include <relay/us_container/held_services.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace relay::test {
namespace {

using ::testing::ElementsAre;

// fl_dependent registers its User only once a Greeter is there, which fl_provider brings.
struct FileNames {
  std::string dependent;
  std::string provider;
};

class FirstPassTest : public WatchTest, public ::testing::WithParamInterface<FileNames> {
protected:
  std::vector<std::string> heldGreetings() {
    std::vector<std::string> greetings;
    for (const auto& user :
         us_container::detail::objectsAs<fl::User>(us_container::heldServices(dirContainer()))) {
      greetings.push_back(user->greeting());
    }
    return greetings;
  }
};

// Each file's services are loaded once every file started, so a bundle whose file sorts before
// its provider's has its service held too; its started event is told after that load.
TEST_P(FirstPassTest, HoldsTheSameWhateverTheFilesOrder) {
  copyIn("fl_dependent", GetParam().dependent);
  copyIn("fl_provider", GetParam().provider);
  startWatcher();
  EXPECT_EQ(heldGreetings(), std::vector<std::string>{"hello 1"});
  EXPECT_EQ(us_container::detail::objectsAs<fl::Greeter>(us_container::heldServices(dirContainer())).size(),
            1U);
  EXPECT_THAT(recorder.kindsOf(GetParam().dependent), ElementsAre("installed", "started"));
  EXPECT_THAT(recorder.kindsOf(GetParam().provider), ElementsAre("installed", "started"));
}

std::string orderName(const ::testing::TestParamInfo<FileNames>& info) {
  return info.param.dependent < info.param.provider ? "userFirst" : "providerFirst";
}

INSTANTIATE_TEST_SUITE_P(Orders, FirstPassTest,
                         ::testing::Values(FileNames{"liba_user.so", "libz_provider.so"},
                                           FileNames{"libz_user.so", "liba_provider.so"}),
                         orderName);

// Following, a watched dependent re-registered with a new id is held again; the events name the
// watched files.
TEST_F(WatchTest, FollowingAWatchedDependentReRegisteredWithANewIdIsHeldAgain) {
  copyIn("fl_dependent", "libfl_dependent.so");
  copyIn("fl_provider", "libfl_provider.so");
  EventRecorder followed;
  const us_container::FollowRegistrations follow(dirContainer(), followed.handler());
  startWatcher();
  const auto control = context.GetService(context.GetServiceReference<fl::Control>());
  control->reregister();
  ASSERT_TRUE(followed.waitFor(Kind::serviceHeld, "libfl_dependent.so"));
  ASSERT_TRUE(followed.waitFor(Kind::serviceHeld, "libfl_provider.so"));
  std::vector<std::string> greetings;
  for (const auto& user :
       us_container::detail::objectsAs<fl::User>(us_container::heldServices(dirContainer()))) {
    greetings.push_back(user->greeting());
  }
  EXPECT_EQ(greetings, std::vector<std::string>{"hello 2"});
  EXPECT_THAT(followed.kindsOf("libfl_dependent.so"), ElementsAre("serviceLeft", "serviceHeld"));
  watcher->stop();
}

// A provider's update through the watcher re-registers its dependent's service with a new id:
// following, it is held again; without, it is lost, as the container always did.
class WatchedUpdateTest : public WatchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WatchedUpdateTest, AProviderUpdateLeavesTheDependentsNewServiceHeldOnlyWhileFollowing) {
  const bool following = GetParam();
  copyIn("fl_dependent", "libfl_dependent.so");
  copyIn("fl_provider", "libfl_provider.so");
  EventRecorder followed;
  std::optional<us_container::FollowRegistrations> follow;
  if (following) {
    follow.emplace(dirContainer(), followed.handler());
  }
  startWatcher();
  renameIn("fl_provider_v2", "libfl_provider.so");
  ASSERT_TRUE(recorder.waitFor(Kind::updated, "libfl_provider.so"));
  std::vector<std::string> greetings;
  for (const auto& user :
       us_container::detail::objectsAs<fl::User>(us_container::heldServices(dirContainer()))) {
    greetings.push_back(user->greeting());
  }
  EXPECT_EQ(greetings,
            following ? std::vector<std::string>{"hello 1 from build 2"} : std::vector<std::string>{});
  EXPECT_EQ(followed.kindsOf("libfl_dependent.so"),
            following ? std::vector<std::string>{"serviceHeld"} : std::vector<std::string>{});
  watcher->stop();
}

std::string followName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "following" : "notFollowing";
}

INSTANTIATE_TEST_SUITE_P(Modes, WatchedUpdateTest, ::testing::Bool(), followName);

} // namespace
} // namespace relay::test
