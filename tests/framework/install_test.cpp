/*
 * Installs bundle files from a temporary set and checks what the framework knows about them before
 * they are started: state, ids, location, version and manifest headers. Other tests cover how
 * bundles are looked up and ordered by location, when a second install gives back the same bundle
 * or is refused, and which message a file that cannot be installed produces. Failed installs are
 * also checked for leaving no bundle behind.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Constants.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using cppmicroservices::Bundle;
using testing::HasSubstr;

class InstallTest : public relay::test::FrameworkTest {
protected:
  // The message of the std::runtime_error that installing `location` throws.
  std::string installFailure(const std::string& location) {
    // Only std::runtime_error is turned into a message; any other exception goes on to fail the
    // test.
    try {
      context.InstallBundles(location);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    // A fatal assertion cannot be used in a function that returns a value, so this records the
    // failure and goes on. The empty string returned then fails the caller's match as well.
    ADD_FAILURE() << "installing " << location << " did not throw";
    return {};
  }

  relay::test::BundleDir dir;
};

TEST_F(InstallTest, ReadsTheManifestWithoutStartingTheBundle) {
  const auto location = dir.add("fw_provider");
  const auto bundles = context.InstallBundles(location);
  ASSERT_EQ(bundles.size(), 1u);
  const auto& bundle = bundles[0];

  EXPECT_EQ(bundle.GetState(), Bundle::STATE_INSTALLED);
  EXPECT_EQ(bundle.GetSymbolicName(), "fw_provider");
  EXPECT_EQ(bundle.GetLocation(), location);
  EXPECT_EQ(bundle.GetVersion().ToString(), "1.2.3");
  // Services appear only when the activator runs, and installing does not run it.
  EXPECT_TRUE(bundle.GetRegisteredServices().empty());

  const AnyMap& headers = bundle.GetHeaders();
  // Header keys ignore case, which the mixed spellings below depend on. at() takes
  // "Bundle.Symbolic_Name" as one key with a dot in it, while AtCompoundKey() reads the dot in
  // "FW.LEVEL" as a step into a nested map.
  EXPECT_EQ(headers.GetType(), cppmicroservices::any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  EXPECT_EQ(cppmicroservices::any_cast<std::string>(headers.at("Bundle.Symbolic_Name")), "fw_provider");
  EXPECT_TRUE(cppmicroservices::any_cast<bool>(headers.at(cppmicroservices::Constants::BUNDLE_ACTIVATOR)));
  EXPECT_EQ(cppmicroservices::any_cast<int>(headers.AtCompoundKey("FW.LEVEL")), 2);
  EXPECT_EQ(headers.AtCompoundKey("fw.role").ToString(), "provider");
}

TEST_F(InstallTest, NumbersBundlesFromOneAndNeverReusesAnId) {
  const auto plain = context.InstallBundles(dir.add("fw_plain")).at(0);
  const auto provider = context.InstallBundles(dir.add("fw_provider")).at(0);
  EXPECT_EQ(plain.GetBundleId(), 1);
  EXPECT_EQ(provider.GetBundleId(), 2);

  // Uninstall() needs a non-const handle. The copy refers to the same bundle, so `plain` is
  // uninstalled too, yet it can still tell its location.
  auto copy = plain;
  copy.Uninstall();
  const auto again = context.InstallBundles(plain.GetLocation()).at(0);
  // Id 1 is free again by now, but the count goes on from 2 to 3.
  EXPECT_EQ(again.GetBundleId(), 3);
  EXPECT_NE(again, plain);
}

TEST_F(InstallTest, TheSystemBundleIsTheFramework) {
  EXPECT_EQ(framework.GetBundleId(), 0);
  EXPECT_EQ(framework.GetSymbolicName(), "system_bundle");
  EXPECT_EQ(framework.GetLocation(), "System Bundle");
  EXPECT_EQ(framework.GetState(), Bundle::STATE_ACTIVE);
  EXPECT_EQ(context.GetBundle(), framework);

  // The lookup goes by location, which is spelled differently from the symbolic name
  // "system_bundle".
  const auto bundles = context.GetBundles("System Bundle");
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(bundles[0], framework);
}

TEST_F(InstallTest, TheSameLocationGivesTheSameBundle) {
  const auto location = dir.add("fw_plain");
  const auto first = context.InstallBundles(location).at(0);
  const auto second = context.InstallBundles(location).at(0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.GetBundleId(), second.GetBundleId());
  EXPECT_EQ(context.GetBundles(location).size(), 1u);
  // The one installed bundle and the system bundle.
  EXPECT_EQ(context.GetBundles().size(), 2u);
}

TEST_F(InstallTest, ListsBundlesByLocationNotById) {
  const auto provider = context.InstallBundles(dir.add("fw_provider")).at(0);
  const auto plain = context.InstallBundles(dir.add("fw_plain")).at(0);
  // Makes sure the case proves something: provider has the lower id but the later path ("fw_pr"
  // comes after "fw_pl"), so a list in id order would come out the other way round.
  ASSERT_LT(provider.GetBundleId(), plain.GetBundleId());

  std::vector<std::string> locations;
  for (const auto& bundle : context.GetBundles()) {
    locations.push_back(bundle.GetLocation());
  }
  // Absolute paths sort before "System Bundle".
  EXPECT_THAT(locations, testing::ElementsAre(plain.GetLocation(), provider.GetLocation(), "System Bundle"));
}

TEST_F(InstallTest, ABundleIsNamedAndActivatedByTheNameItWasBuiltWith) {
  auto bundle = context.InstallBundles(dir.add("fw_renamed")).at(0);
  EXPECT_EQ(bundle.GetSymbolicName(), "fw_renamed");
  // The header keeps the name the manifest declares, while the bundle's symbolic name is another
  // one. The two must differ for this test to mean anything.
  EXPECT_EQ(cppmicroservices::any_cast<std::string>(bundle.GetHeaders().at("bundle.symbolic_name")),
            "fw_declared_name");
  bundle.Start();
  EXPECT_EQ(bundle.GetState(), Bundle::STATE_ACTIVE);
  // One registered service shows that the activator was found and run although the manifest
  // declares another name.
  EXPECT_EQ(bundle.GetRegisteredServices().size(), 1u);
}

TEST_F(InstallTest, TheSameLibraryUnderASecondLocationIsRefused) {
  // A second directory, so that the same library gets a different location.
  relay::test::BundleDir other;
  context.InstallBundles(dir.add("fw_plain"));
  const auto second = other.add("fw_plain");
  EXPECT_THROW(context.InstallBundles(second), std::runtime_error);
  // The refused install must not leave an entry under the new location.
  EXPECT_TRUE(context.GetBundles(second).empty());
}

TEST_F(InstallTest, KeepsTheLocationAsPassed) {
  const auto canonical = dir.add("fw_plain");
  const auto filename = std::filesystem::path(canonical).filename().string();
  const auto roundabout = (dir.path() / "." / filename).string();

  const auto bundle = context.InstallBundles(roundabout).at(0);
  EXPECT_EQ(bundle.GetLocation(), roundabout);
  EXPECT_EQ(context.GetBundles(roundabout).size(), 1u);
  EXPECT_TRUE(context.GetBundles(canonical).empty());
}

TEST_F(InstallTest, AMissingFileDoesNotExist) {
  const auto location = (dir.path() / "libfw_nowhere.so").string();
  EXPECT_THAT(installFailure(location), HasSubstr(location + " does not exist"));
}

TEST_F(InstallTest, AFileWithoutAManifestIsNoBundle) {
  // Three inputs fail alike: a library that carries no bundle data, a plain text file and a
  // directory. All of them exist, so the message differs from the one for a missing file.
  const auto library = dir.add("tb_not_a_bundle");
  EXPECT_THAT(installFailure(library), HasSubstr("Could not init zip archive for bundle at " + library));

  const auto text = dir.addFile("notes.txt", "just some text\n");
  EXPECT_THAT(installFailure(text), HasSubstr("Could not init zip archive for bundle at " + text));

  const auto directory = dir.path().string();
  EXPECT_THAT(installFailure(directory), HasSubstr("Could not init zip archive for bundle at " + directory));
}

TEST_F(InstallTest, ABrokenManifestNamesTheBundleFile) {
  for (const auto* name : {"fw_bad_json", "fw_no_name"}) {
    SCOPED_TRACE(name);
    const auto location = dir.add(name);
    // Only the location is required in the message, as the two manifests are broken in different
    // ways.
    EXPECT_THAT(installFailure(location), HasSubstr(location));
    EXPECT_TRUE(context.GetBundles(location).empty());
  }
  // After both failures the system bundle is still the only one.
  EXPECT_EQ(context.GetBundles().size(), 1u);
}

// Needs no framework, hence a plain TEST: a default Bundle refers to nothing and each call on it
// throws std::invalid_argument.
TEST(InvalidBundle, ADefaultBundleTestsFalseAndRefusesOperations) {
  Bundle bundle;
  EXPECT_FALSE(bundle);
  EXPECT_THROW(bundle.GetState(), std::invalid_argument);
  EXPECT_THROW(bundle.GetLocation(), std::invalid_argument);
  EXPECT_THROW(bundle.Start(), std::invalid_argument);
}

} // namespace
