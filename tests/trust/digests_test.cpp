#include "trust/trust_fixture.h"

#include "support/framework_queries.h"

#include <relay/us_container/bundle_actions.h>

#include <bedrock/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
namespace severity = bedrock::log::severity;
using Kind = us_container::WatchEvent::Kind;

struct ListCase {
  std::string name;
  /// Writes the list for the bundle file `file` and returns the words its refusal must hold.
  std::function<std::string(const fs::path& file, const fs::path& list)> make;
};

void writeList(const fs::path& list, const std::string& text) {
  std::ofstream(list, std::ios::binary) << text;
}

std::string lineFor(const fs::path& file) {
  return bedrock::sha256_of(file) + "  " + file.filename().string() + "\n";
}

void PrintTo(const ListCase& param, std::ostream* out) {
  *out << param.name;
}

const std::vector<ListCase>& listCases() {
  static const std::vector<ListCase> table{
      {"WrongDigest",
       [](const fs::path& file, const fs::path& list) {
         writeList(list, std::string(64, 'a') + "  " + file.filename().string() + "\n");
         return "is not the one listed for " + file.filename().string();
       }},
      {"MissingEntry",
       [](const fs::path& file, const fs::path& list) {
         writeList(list, bedrock::sha256_of(builtBundle("wd_versioned_v2")) + "  libsomething_else.so\n");
         return file.filename().string() + " is not listed in the digest list " + list.string();
       }},
      {"ReplacedAfterItWasListed",
       [](const fs::path& file, const fs::path& list) {
         writeList(list, lineFor(file));
         fs::copy_file(builtBundle("wd_versioned_v2"), file, fs::copy_options::overwrite_existing);
         return "its SHA-256 " + bedrock::sha256_of(file) + " is not the one listed for " +
                file.filename().string();
       }},
  };
  return table;
}

class DigestList : public TrustTest, public ::testing::WithParamInterface<ListCase> {
protected:
  void SetUp() override {
    TrustTest::SetUp();
    file = addBundle("wd_versioned_v1");
    reason = GetParam().make(file, listFile);
    settings.digests = std::make_shared<const bedrock::digest_list>(bedrock::digest_list::read(listFile));
  }

  fs::path listFile = root.path() / "digests.sha256";
  fs::path file;
  std::string reason;
  bedrock::trust_settings settings;
};

// An allow-list refuses what it does not list with its content whatever the policy says.
TEST_P(DigestList, StartsRefuseAFileItDoesNotListUnderEveryPolicy) {
  for (const auto policy :
       {bedrock::trust_policy::off, bedrock::trust_policy::warn, bedrock::trust_policy::enforce}) {
    SCOPED_TRACE(bedrock::trust_policy_name(policy));
    installLog.clear();
    settings.policy = policy;
    const TrustSettingsScope scope(settings);
    container().startAllBundles();

    EXPECT_EQ(installedCount(), 0U);
    const auto records = installLog.records();
    ASSERT_EQ(records.size(), 1U) << ::testing::PrintToString(records);
    EXPECT_EQ(records.front().severity, severity::warning);
    EXPECT_EQ(records.front().message.rfind("Passing over " + file.string() + ": refused as untrusted: ", 0),
              0U)
        << records.front().message;
    EXPECT_THAT(records.front().message, HasSubstr(reason));
  }
}

TEST_P(DigestList, TheWatcherRefusesItsPrivateCopy) {
  const TrustSettingsScope scope(settings);
  startWatcher();

  EXPECT_EQ(installedCount(), 0U);
  const auto seen = events.of(file.filename().string());
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen.front().kind, Kind::refused);
  EXPECT_THAT(seen.front().reason, HasSubstr(reason));
}

INSTANTIATE_TEST_SUITE_P(Cases, DigestList, ::testing::ValuesIn(listCases()),
                         [](const ::testing::TestParamInfo<ListCase>& param) { return param.param.name; });

using ListedFiles = TrustTest;

TEST_F(ListedFiles, InstallWithTheStartsAndTheWatcherWithoutARecord) {
  const auto file = addBundle("wd_versioned_v1");
  const fs::path list = root.path() / "digests.sha256";
  // As sha256sum writes it in a folder above, with the binary mark.
  writeList(list, bedrock::sha256_of(file) + " *outer/bundles/" + file.filename().string() + "\n");
  const TrustSettingsScope scope(
      {bedrock::trust_policy::enforce,
       std::make_shared<const bedrock::digest_list>(bedrock::digest_list::read(list))});

  container().startAllBundles();
  EXPECT_TRUE(loadedFrom(file));
  container().stopAllBundles();
  uninstallBundles();

  startWatcher();
  EXPECT_EQ(installedCount(), 1U);
  EXPECT_THAT(events.of(file.filename().string()).back().kind, Kind::started);
  EXPECT_TRUE(installLog.records().empty()) << ::testing::PrintToString(installLog.records());
}

TEST_F(ListedFiles, ABuildReplacedWhileWatchedIsRefusedWhenItsDigestIsNotListedAndTheListedOneRunsOn) {
  const auto file = addBundle("wd_versioned_v1");
  const fs::path list = root.path() / "digests.sha256";
  writeList(list, lineFor(file));
  const TrustSettingsScope scope(
      {bedrock::trust_policy::enforce,
       std::make_shared<const bedrock::digest_list>(bedrock::digest_list::read(list))});
  startWatcher();
  const std::string name = file.filename().string();
  ASSERT_THAT(events.of(name).back().kind, Kind::started);
  const auto before = events.of(name).size();

  const fs::path staged = root.path() / name;
  fs::copy_file(builtBundle("wd_versioned_v2"), staged);
  fs::rename(staged, file);

  ASSERT_TRUE(events.waitFor(name, before + 1));
  bool refused = false;
  for (const auto& event : events.of(name)) {
    if (event.kind == Kind::refused) {
      refused = true;
      EXPECT_THAT(event.reason, HasSubstr("is not the one listed for " + name));
    }
    EXPECT_NE(event.kind, Kind::updated);
  }
  EXPECT_TRUE(refused) << "no refusal";
  // The listed build runs on.
  const auto running = bundlesNamed(context, "wd_versioned");
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running.front().GetVersion().ToString(), "1.0.0");
  EXPECT_EQ(running.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
}

// An update takes the file that the running build's private copy was made of, through the digests:
// a build the list does not hold is refused with the old one running, a listed one replaces it.
TEST_F(ListedFiles, AnUpdateInstallsOnlyAListedBuildOfTheFile) {
  const auto file = addBundle("wd_versioned_v1");
  const fs::path list = root.path() / "digests.sha256";
  writeList(list, lineFor(file));
  const auto listed = [&] {
    return bedrock::trust_settings{
        bedrock::trust_policy::enforce,
        std::make_shared<const bedrock::digest_list>(bedrock::digest_list::read(list))};
  };
  auto scope = std::make_unique<TrustSettingsScope>(listed());
  container().startAllBundles();
  const auto first = loadedFrom(file);
  ASSERT_TRUE(first);
  const std::string firstCopy = first.GetLocation();
  ASSERT_NE(firstCopy, file.string()) << "the checked start runs a private copy";

  const fs::path staged = root.path() / file.filename();
  fs::copy_file(builtBundle("wd_versioned_v2"), staged);
  fs::rename(staged, file);
  const auto refused = us_container::updateBundleById(container(), first.GetBundleId());
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.reason, HasSubstr("is not the one listed for " + file.filename().string()));
  EXPECT_THAT(refused.reason, HasSubstr("the bundle stays as it is"));
  ASSERT_EQ(bundlesNamed(context, "wd_versioned").size(), 1U);
  EXPECT_EQ(bundlesNamed(context, "wd_versioned").front().GetBundleId(), first.GetBundleId());
  EXPECT_EQ(first.GetState(), cppmicroservices::Bundle::STATE_ACTIVE);

  writeList(list, lineFor(file));
  scope.reset();
  scope = std::make_unique<TrustSettingsScope>(listed());
  const auto updated = us_container::updateBundleById(container(), first.GetBundleId());
  EXPECT_TRUE(updated.ok) << updated.reason;
  const auto running = bundlesNamed(context, "wd_versioned");
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running.front().GetVersion().ToString(), "2.0.0");
  EXPECT_EQ(running.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  EXPECT_FALSE(fs::exists(firstCopy)) << "the old build's copy is removed";
}

} // namespace
} // namespace relay::test
