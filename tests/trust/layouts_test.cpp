#include "trust/trust_fixture.h"

#include "support/framework_queries.h"
#include "watch/private_copies.h"

#include <bedrock/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
namespace severity = bedrock::log::severity;
using Kind = us_container::WatchEvent::Kind;

/// What a hostile layout must be named by: the path at fault and the words of its reason.
struct Fault {
  std::string path;
  std::string reason;
};

struct Layout {
  std::string name;
  bool needsOtherUser;
  /// Makes the layout around the bundle file `file` of the bundle directory `bundles`, below
  /// `outer` and `root`, and returns what it must be named by.
  std::function<Fault(const fs::path& root, const fs::path& outer, const fs::path& bundles,
                      const fs::path& file)>
      make;
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

void setMode(const fs::path& path, fs::perms mode) {
  fs::permissions(path, mode, fs::perm_options::replace);
}

void giveTo(const fs::path& path, uid_t user, gid_t group) {
  if (::chown(path.c_str(), user, group) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " to another user");
  }
}

/// Sets the ACL of `type` that `text` writes as setfacl does ("u:65534:rwx,..."), on top of the mode.
void setAcl(const fs::path& path, acl_type_t type, const std::string& text) {
  acl_t acl = ::acl_from_text(text.c_str());
  if (acl == nullptr) {
    throw std::runtime_error("not an ACL: " + text);
  }
  const int set = ::acl_set_file(path.c_str(), type, acl);
  ::acl_free(acl);
  if (set != 0) {
    throw std::runtime_error("cannot set the ACL " + text + " of " + path.string());
  }
}

std::string nobodyEntries(const std::string& tag, unsigned id, const std::string& rest) {
  return "u::rwx,g::r-x,o::r-x," + tag + ":" + std::to_string(id) + ":rwx" + rest;
}

constexpr auto rwxr_xr_x = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> table{
      {"WorldWritableDirectory", false,
       [](const fs::path&, const fs::path&, const fs::path& bundles, const fs::path&) {
         setMode(bundles, fs::perms::all);
         return Fault{bundles.string(), "is writable by others (mode 0777)"};
       }},
      {"StickyWorldWritableDirectory", false,
       [](const fs::path&, const fs::path&, const fs::path& bundles, const fs::path&) {
         // The sticky bit lets nobody else replace a file, but anyone may add one.
         setMode(bundles, fs::perms::all | fs::perms::sticky_bit);
         return Fault{bundles.string(), "is writable by others (mode 1777)"};
       }},
      {"GroupWritableDirectoryOfAGroupWithOtherMembers", true,
       [](const fs::path&, const fs::path&, const fs::path& bundles, const fs::path&) {
         giveTo(bundles, 0, otherUsersGroup());
         setMode(bundles, rwxr_xr_x | fs::perms::group_write);
         return Fault{bundles.string(), "is writable by its group " + std::to_string(otherUsersGroup())};
       }},
      {"WritableFolderAboveTheDirectory", false,
       [](const fs::path&, const fs::path& outer, const fs::path&, const fs::path&) {
         setMode(outer, fs::perms::all);
         return Fault{outer.string(), "is writable by others (mode 0777)"};
       }},
      {"DirectoryOwnedByAnotherUser", true,
       [](const fs::path&, const fs::path&, const fs::path& bundles, const fs::path&) {
         giveTo(bundles, otherUser(), otherUsersGroup());
         return Fault{bundles.string(), "is owned by user " + std::to_string(otherUser())};
       }},
      {"BundleOwnedByAnotherUser", true,
       [](const fs::path&, const fs::path&, const fs::path&, const fs::path& file) {
         giveTo(file, otherUser(), otherUsersGroup());
         return Fault{file.string(), "is owned by user " + std::to_string(otherUser())};
       }},
      {"BundleWritableByOthers", false,
       [](const fs::path&, const fs::path&, const fs::path&, const fs::path& file) {
         setMode(file, rwxr_xr_x | fs::perms::others_write);
         return Fault{file.string(), "is writable by others (mode 0757)"};
       }},
      {"LinkToAFileInAWritableFolder", false,
       [](const fs::path& root, const fs::path&, const fs::path&, const fs::path& file) {
         const fs::path drop = root / "drop";
         fs::create_directory(drop);
         setMode(drop, fs::perms::all);
         fs::rename(file, drop / file.filename());
         fs::create_symlink(drop / file.filename(), file);
         return Fault{drop.string(), "is writable by others (mode 0777)"};
       }},
      // The mode bits show the ACL's mask, here group write for root's group, which holds root
      // alone: only the ACL's entry says who else can write.
      {"AclEntryForAnotherUserOnTheBundle", false,
       [](const fs::path&, const fs::path&, const fs::path&, const fs::path& file) {
         setAcl(file, ACL_TYPE_ACCESS, nobodyEntries("u", otherUser(), ",m::rwx"));
         return Fault{file.string(),
                      "is writable by user " + std::to_string(otherUser()) + " (nobody) through its ACL"};
       }},
      {"AclEntryForAGroupWithMembersOnTheDirectory", false,
       [](const fs::path&, const fs::path&, const fs::path& bundles, const fs::path&) {
         setAcl(bundles, ACL_TYPE_ACCESS, nobodyEntries("g", otherUsersGroup(), ",m::rwx"));
         return Fault{bundles.string(), "is writable by its group " + std::to_string(otherUsersGroup())};
       }},
      // A mask that is all `ls -l` shows of the folder above: r-x for its group, w for nobody.
      {"AclMaskHidingAnEntryOnAFolderAbove", false,
       [](const fs::path&, const fs::path& outer, const fs::path&, const fs::path&) {
         setAcl(outer, ACL_TYPE_ACCESS,
                "u::rwx,g::r-x,o::r-x,u:" + std::to_string(otherUser()) + ":rwx,m::rwx");
         return Fault{outer.string(), "is writable by user " + std::to_string(otherUser())};
       }},
      {"DefaultAclOfTheDirectory", false,
       [](const fs::path&, const fs::path&, const fs::path& bundles, const fs::path&) {
         setAcl(bundles, ACL_TYPE_DEFAULT, nobodyEntries("u", otherUser(), ",m::rwx"));
         return Fault{bundles.string(),
                      "makes what is created in it writable by user " + std::to_string(otherUser())};
       }},
      {"LinkToAnotherUsersFileInAStickyFolder", true,
       [](const fs::path& root, const fs::path&, const fs::path&, const fs::path& file) {
         const fs::path shared = root / "shared";
         fs::create_directory(shared);
         setMode(shared, fs::perms::all | fs::perms::sticky_bit);
         const fs::path target = shared / file.filename();
         fs::rename(file, target);
         fs::create_symlink(target, file);
         giveTo(target, otherUser(), otherUsersGroup());
         return Fault{target.string(), "is owned by user " + std::to_string(otherUser())};
       }},
  };
  return table;
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HostileLayout : public TrustTest, public ::testing::WithParamInterface<Layout> {
protected:
  void SetUp() override {
    TrustTest::SetUp();
    if (GetParam().needsOtherUser) {
      if (const auto why = whyNoOtherUser(); !why.empty()) {
        GTEST_SKIP() << why;
      }
    }
    file = addBundle("wd_versioned_v1");
    fault = GetParam().make(root.path(), outer, bundles, file);
    location = fs::canonical(file).string();
  }

  /// The one record of the installer's channel, which must name the file and the fault.
  void expectOneRecordNaming(const std::string& beginning) {
    const auto records = installLog.records();
    ASSERT_EQ(records.size(), 1U) << ::testing::PrintToString(records);
    EXPECT_EQ(records.front().severity, severity::warning);
    EXPECT_EQ(records.front().message.rfind(beginning, 0), 0U) << records.front().message;
    EXPECT_THAT(records.front().message, HasSubstr(fault.path + " " + fault.reason));
  }

  fs::path file;
  std::string location;
  Fault fault;
};

TEST_P(HostileLayout, StartsWarnByDefaultAndInstallAsBefore) {
  container().startAllBundles();

  // From a private copy of what was checked, as another user could change the file meanwhile.
  const auto bundle = loadedFrom(file);
  ASSERT_TRUE(bundle) << "not installed";
  EXPECT_EQ(bundle.GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  expectOneRecordNaming("Installing untrusted " + file.string() + ": ");
  for (const auto& record : containerLog.records()) {
    EXPECT_NE(record.severity, severity::error) << record.message;
  }
}

TEST_P(HostileLayout, StartsRefuseUnderEnforceAndPassTheFileOver) {
  const TrustSettingsScope enforce({bedrock::trust_policy::enforce, nullptr});
  container().startAllBundles();

  EXPECT_EQ(installedCount(), 0U);
  expectOneRecordNaming("Passing over " + file.string() + ": refused as untrusted: ");
}

TEST_P(HostileLayout, StartByNameRefusesUnderEnforceWithTheReason) {
  const TrustSettingsScope enforce({bedrock::trust_policy::enforce, nullptr});
  container().startBundle(file.filename().string());

  EXPECT_EQ(installedCount(), 0U);
  const auto records = containerLog.matching("Unable to install bundle");
  ASSERT_FALSE(records.empty());
  EXPECT_THAT(records.back().message, HasSubstr(fault.path + " " + fault.reason));
}

TEST_P(HostileLayout, TheWatcherRefusesByDefault) {
  startWatcher();

  EXPECT_EQ(installedCount(), 0U);
  const auto seen = events.of(file.filename().string());
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen.front().kind, Kind::refused);
  EXPECT_THAT(seen.front().reason, HasSubstr("refusing " + file.string() + ": "));
  EXPECT_THAT(seen.front().reason, HasSubstr(fault.path + " " + fault.reason));
}

TEST_P(HostileLayout, TheWatcherUnderWarnInstallsAndNamesItOnce) {
  us_container::WatchOptions options;
  options.trustPolicy = bedrock::trust_policy::warn;
  startWatcher(options);

  EXPECT_EQ(installedCount(), 1U);
  EXPECT_EQ(events.of(file.filename().string()).back().kind, Kind::started);
  expectOneRecordNaming("Installing untrusted " + file.string() + ": ");
}

TEST_P(HostileLayout, PrivateCopiesUnderWarnCopyTheFileAndNameIt) {
  us_container::detail::PrivateCopies copies(bundles, bedrock::trust_policy::warn);
  const auto copy = copies.make(file, file.filename().string());

  EXPECT_EQ(contentOf(copy), contentOf(builtBundle("wd_versioned_v1")));
  EXPECT_EQ(copy.filename(), file.filename());
  expectOneRecordNaming("Installing untrusted " + file.string() + ": ");
}

// A digest list that lists the file lets nothing in that the policy keeps out.
TEST_P(HostileLayout, WithTheFileListedTheStartsStillRefuseUnderEnforceAndWarnUnderWarn) {
  const fs::path list = root.path() / "digests.sha256";
  std::ofstream(list) << bedrock::sha256_of(builtBundle("wd_versioned_v1")) << "  "
                      << file.filename().string() << "\n";
  const auto digests = std::make_shared<const bedrock::digest_list>(bedrock::digest_list::read(list));
  {
    const TrustSettingsScope enforce({bedrock::trust_policy::enforce, digests});
    container().startAllBundles();
    EXPECT_EQ(installedCount(), 0U);
    expectOneRecordNaming("Passing over " + file.string() + ": refused as untrusted: ");
  }
  installLog.clear();
  const TrustSettingsScope warn({bedrock::trust_policy::warn, digests});
  container().startAllBundles();
  const auto bundle = loadedFrom(file);
  ASSERT_TRUE(bundle) << "not installed";
  EXPECT_EQ(bundle.GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  expectOneRecordNaming("Installing untrusted " + file.string() + ": ");
}

INSTANTIATE_TEST_SUITE_P(Layouts, HostileLayout, ::testing::ValuesIn(layouts()),
                         [](const ::testing::TestParamInfo<Layout>& param) { return param.param.name; });

using AcceptedLayout = TrustTest;

// Nobody else can put code in any of these; the records stay as they were.
TEST_F(AcceptedLayout, StickyFolderAboveAndAGroupOfTheOwnerAloneInstallWithoutARecord) {
  const auto file = addBundle("wd_versioned_v1");
  setMode(outer, fs::perms::all | fs::perms::sticky_bit);
  // Root's group has no member but root on the systems the tests run on.
  if (::geteuid() == 0) {
    giveTo(bundles, 0, 0);
    setMode(bundles, rwxr_xr_x | fs::perms::group_write);
  }
  const TrustSettingsScope enforce({bedrock::trust_policy::enforce, nullptr});
  container().startAllBundles();

  EXPECT_TRUE(bundleAt(context, fs::canonical(file).string()));
  EXPECT_TRUE(installLog.records().empty()) << ::testing::PrintToString(installLog.records());
}

// Only the file at fault is refused: its neighbours install as before, with the starts and the watcher.
TEST_F(AcceptedLayout, ANeighbourOfARefusedFileInstallsAsBefore) {
  const auto open = addBundle("wd_versioned_v1");
  const auto neighbour = addBundle("wd_filtered");
  setMode(open, rwxr_xr_x | fs::perms::others_write);
  {
    const TrustSettingsScope enforce({bedrock::trust_policy::enforce, nullptr});
    container().startAllBundles();
    EXPECT_TRUE(bundleAt(context, fs::canonical(neighbour).string()));
    EXPECT_FALSE(bundleAt(context, fs::canonical(open).string()));
    container().stopAllBundles();
    uninstallBundles();
  }
  startWatcher();
  EXPECT_EQ(installedCount(), 1U);
  EXPECT_EQ(events.of(neighbour.filename().string()).back().kind, Kind::started);
  EXPECT_THAT(events.of(open.filename().string()).back().reason, HasSubstr("is writable by others"));
}

/// An ordinary account of its own for the test, made with useradd as root; its uid, or none.
std::optional<uid_t> ordinaryUser(const std::string& name) {
  if (const passwd* known = ::getpwnam(name.c_str())) {
    return known->pw_uid;
  }
  if (::geteuid() != 0 || std::system(("useradd --system --no-create-home " + name).c_str()) != 0) {
    return std::nullopt;
  }
  const passwd* made = ::getpwnam(name.c_str());
  return made ? std::optional<uid_t>(made->pw_uid) : std::nullopt;
}

// A host run as an ordinary user over her own directory: an ACL entry for another ordinary user is
// a reason as for root's, and her own folders and files are not.
TEST_F(AcceptedLayout, AnOrdinaryUsersHostJudgesAclsOverHerOwnDirectory) {
  const auto other = ordinaryUser("relaytrust");
  if (::geteuid() != 0 || !other) {
    GTEST_SKIP() << "a host of another user and a second ordinary account need root (useradd)";
  }
  const auto file = addBundle("wd_versioned_v1");
  for (const auto& path : {outer, bundles, file}) {
    giveTo(path, otherUser(), otherUsersGroup());
  }
  const bedrock::trust_checks asHer(otherUser());
  auto directory = asHer.open_directory(bundles);
  ASSERT_TRUE(directory.reasons.empty()) << ::testing::PrintToString(directory.reasons);
  ASSERT_TRUE(asHer.open_file(directory, file.filename()).reasons.empty());

  setAcl(file, ACL_TYPE_ACCESS, "u::rw-,g::r--,o::r--,u:" + std::to_string(*other) + ":rw-,m::rw-");
  directory = asHer.open_directory(bundles);
  const auto checked = asHer.open_file(directory, file.filename());
  ASSERT_GE(checked.descriptor.get(), 0);
  ASSERT_EQ(checked.reasons.size(), 1U) << ::testing::PrintToString(checked.reasons);
  EXPECT_THAT(checked.reasons.front(), HasSubstr(file.string() + " is writable by user " +
                                                 std::to_string(*other) + " (relaytrust) through its ACL"));
}

TEST_F(AcceptedLayout, PolicyOffChecksNothing) {
  addBundle("wd_versioned_v1");
  setMode(bundles, fs::perms::all);
  const TrustSettingsScope off({bedrock::trust_policy::off, nullptr});
  container().startAllBundles();

  EXPECT_EQ(installedCount(), 1U);
  EXPECT_TRUE(installLog.records().empty()) << ::testing::PrintToString(installLog.records());
}

} // namespace
} // namespace relay::test
