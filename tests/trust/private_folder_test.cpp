#include "trust/trust_fixture.h"

#include "watch/failure_event.h"
#include "watch/private_copies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Planted {
  std::string name;
  bool needsOtherUser;
  /// Puts something where "<bundles>/.relay-watch" should be made and returns the words that
  /// refusing it must hold.
  std::function<std::string(const fs::path& root, const fs::path& planted)> make;
};

void PrintTo(const Planted& param, std::ostream* out) {
  *out << param.name;
}

const std::vector<Planted>& plantings() {
  static const std::vector<Planted> table{
      {"LinkToAFolder", false,
       [](const fs::path& root, const fs::path& planted) {
         fs::create_directory(root / "elsewhere");
         fs::create_directory_symlink(root / "elsewhere", planted);
         return std::string("it is a link or no folder");
       }},
      {"DanglingLink", false,
       [](const fs::path& root, const fs::path& planted) {
         fs::create_directory_symlink(root / "nothing-yet", planted);
         return std::string("it is a link or no folder");
       }},
      {"FolderOfAnotherUser", true,
       [](const fs::path&, const fs::path& planted) {
         fs::create_directory(planted);
         if (::chown(planted.c_str(), otherUser(), otherUsersGroup()) != 0) {
           throw std::runtime_error("cannot give the folder to another user");
         }
         return "it is owned by user " + std::to_string(otherUser());
       }},
      {"FolderOthersCanWrite", false,
       [](const fs::path&, const fs::path& planted) {
         fs::create_directory(planted);
         fs::permissions(planted, fs::perms::all, fs::perm_options::replace);
         return std::string("group or others can write it (mode 0777)");
       }},
  };
  return table;
}

class PlantedPrivateFolder : public TrustTest, public ::testing::WithParamInterface<Planted> {
protected:
  void SetUp() override {
    TrustTest::SetUp();
    if (GetParam().needsOtherUser) {
      if (const auto why = whyNoOtherUser(); !why.empty()) {
        GTEST_SKIP() << why;
      }
    }
    file = addBundle("wd_versioned_v1");
    reason = GetParam().make(root.path(), planted);
  }

  fs::path planted = bundles / ".relay-watch";
  fs::path file;
  std::string reason;
};

// Whatever the policy for bundle files: what the watcher loads must come from a folder only its
// user can write.
TEST_P(PlantedPrivateFolder, TheWatcherDoesNotStartAndLeavesItAsItWas) {
  const auto before = fs::symlink_status(planted);
  for (const auto policy : {bedrock::trust_policy::enforce, bedrock::trust_policy::warn}) {
    SCOPED_TRACE(bedrock::trust_policy_name(policy));
    try {
      us_container::detail::PrivateCopies copies(bundles, policy);
      ADD_FAILURE() << "private copies made in " << copies.directory();
    } catch (const fs::filesystem_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(planted.string()));
      EXPECT_THAT(error.what(), HasSubstr(reason));
    }
  }
  EXPECT_THROW(startWatcher(), fs::filesystem_error);
  EXPECT_EQ(installedCount(), 0U);
  EXPECT_EQ(fs::symlink_status(planted).type(), before.type());
  EXPECT_EQ(fs::symlink_status(planted).permissions(), before.permissions());
  if (fs::is_symlink(planted) && fs::exists(root.path() / "elsewhere")) {
    EXPECT_TRUE(fs::is_empty(root.path() / "elsewhere"));
  }
}

INSTANTIATE_TEST_SUITE_P(Plantings, PlantedPrivateFolder, ::testing::ValuesIn(plantings()),
                         [](const ::testing::TestParamInfo<Planted>& param) { return param.param.name; });

using PrivateFolder = TrustTest;

TEST_F(PrivateFolder, IsMadeForTheProcesssUserAloneAndReusedWhenItsOwnLeftover) {
  addBundle("wd_versioned_v1");
  fs::create_directory(bundles / ".relay-watch");
  fs::permissions(bundles / ".relay-watch", fs::perms::owner_all, fs::perm_options::replace);

  us_container::detail::PrivateCopies copies(bundles);
  EXPECT_EQ(copies.directory().parent_path(), bundles / ".relay-watch");
  EXPECT_EQ(fs::status(copies.directory()).permissions(), fs::perms::owner_all);
  const auto copy = copies.make(bundles / builtBundle("wd_versioned_v1").filename(),
                                builtBundle("wd_versioned_v1").filename().string());
  EXPECT_EQ(fs::status(copy.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(copy).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  copies.discard(copy);
  EXPECT_FALSE(fs::exists(copy.parent_path()));
}

TEST_F(PrivateFolder, ReplacedWhileInUseIsNeitherWrittenNorEmptied) {
  const auto file = addBundle("wd_versioned_v1");
  const std::string name = file.filename().string();
  const fs::path planted = bundles / ".relay-watch";
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "a link" : "a folder");
    const fs::path elsewhere = root.path() / (asLink ? "linked" : "moved");
    {
      us_container::detail::PrivateCopies copies(bundles);
      const auto kept = copies.make(file, name);
      // Another folder of the same shape, with a file where the copy was, put in the private folder's place.
      fs::rename(planted, root.path() / (asLink ? "first-moved" : "second-moved"));
      const fs::path shape = elsewhere / copies.directory().filename() / kept.parent_path().filename();
      fs::create_directories(shape);
      fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
      fs::copy_file(file, shape / name);
      if (asLink) {
        fs::create_directory_symlink(elsewhere, planted);
      } else {
        fs::rename(elsewhere, planted);
      }

      try {
        copies.make(file, name);
        ADD_FAILURE() << "copied into a replaced folder";
      } catch (const fs::filesystem_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("was replaced"));
      }
      copies.discard(kept);
    }
    const fs::path kept = asLink ? elsewhere : planted;
    std::size_t left = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kept)) {
      left += entry.is_regular_file() ? 1U : 0U;
    }
    EXPECT_EQ(left, 1U);
    fs::remove_all(planted);
  }
}

/// The folders of every watcher and installer below the bundle directory's ".relay-watch".
std::vector<std::string> privateFoldersIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory / ".relay-watch")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A host killed with its copies in place leaves them; the next start removes them, and leaves a
// living watcher's own.
TEST(PrivateFolders, ThoseOfAKilledHostAreRemovedAtTheNextStart) {
  const BundleDir dir;
  const us_container::detail::PrivateCopies living(dir.path());
  for (int kill = 0; kill < 3; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const us_container::detail::PrivateCopies dying(dir.path());
      ::raise(SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // Each start removed the folder of the host killed before it.
  ASSERT_EQ(privateFoldersIn(dir.path()).size(), 2U);

  const us_container::detail::PrivateCopies next(dir.path());
  const auto left = privateFoldersIn(dir.path());
  ASSERT_EQ(left.size(), 2U);
  EXPECT_THAT(left, ::testing::UnorderedElementsAre(living.directory().filename().string(),
                                                    next.directory().filename().string()));
}

TEST(FailureEvent, IsARefusalForAnUntrustedFileAndAFailureOtherwise) {
  const auto refused = us_container::detail::failureEvent(
      "libx.so", "",
      std::make_exception_ptr(bedrock::untrusted_file("/d/libx.so", {"/d is writable by others"})));
  EXPECT_EQ(refused.kind, us_container::WatchEvent::Kind::refused);
  EXPECT_EQ(refused.reason, "refusing /d/libx.so: /d is writable by others");
  EXPECT_STREQ(us_container::toString(refused.kind), "refused");

  const auto failed = us_container::detail::failureEvent(
      "libx.so", "x", std::make_exception_ptr(std::runtime_error("broken")));
  EXPECT_EQ(failed.kind, us_container::WatchEvent::Kind::failed);
  EXPECT_EQ(failed.name, "x");
  EXPECT_EQ(failed.reason, "broken");
}

} // namespace
} // namespace relay::test
