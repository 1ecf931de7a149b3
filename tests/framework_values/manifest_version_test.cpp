/*
 * Installs one bundle per row of a table and checks how the framework reads the version in its
 * manifest. A row carries either the expected version text or the expected failure reason, and
 * that choice picks the path through the loop. Accepted bundles are compared by version and raw
 * header, then started, while refused ones must leave nothing behind at their location. The rows
 * share one framework and one directory, so their bundle names must differ.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleVersion.h>
#include <cppmicroservices/Constants.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using testing::HasSubstr;

class ManifestVersionTest : public relay::test::FrameworkTest {
protected:
  relay::test::BundleDir dir;
};

// A row sets exactly one of version and reason, so a null version marks a refused install. Only
// accepted rows have their member compared, so a null there says nothing about the manifest of a
// refused one.
struct VersionCase {
  const char* bundleCase; // the bundle fv_version_<case>, its manifest made by CMakeLists.txt
  const char* member;     // the "bundle.version" header as JSON, nullptr when the manifest has none
  const char* version;    // the installed bundle's version text, nullptr when the install fails
  const char* reason;     // what the failure's message says about it
};

// A text member is read by the BundleVersion constructor; other kinds are refused, arrays and
// objects whose text is not a version for that rather than for their kind.
const VersionCase versionCases[] = {
    {"text", "\"1.2.3\"", "1.2.3", nullptr},
    {"qualified", "\"1.2.3.beta-2\"", "1.2.3.beta-2", nullptr},
    {"empty", "\"\"", "undefined", nullptr},
    {"micro_underscore", "\"1.2.3_abc\"", "1.2.3", nullptr},
    {"major_underscore", "\"1_x\"", "1.0.0", nullptr},
    {"trailing_dot", "\"1.\"", "1.0.0", nullptr},
    {"leading_blank", "\" 1.2.3\"", "1.2.3", nullptr},
    {"negative", "\"-1\"", "4294967295.0.0", nullptr},
    {"overflow_then_minor", "\"4294967296.1\"", "4294967295.1.0", nullptr},
    {"null", nullptr, "0.0.0", nullptr},
    {"huge_integer", nullptr, "0.0.0", nullptr},
    {"absent", nullptr, "0.0.0", nullptr},
    {"blank", nullptr, nullptr, "invalid format"},
    {"tab", nullptr, nullptr, "invalid format"},
    {"overflow", nullptr, nullptr, "invalid format"},
    {"letters", nullptr, nullptr, "invalid format"},
    {"five_parts", nullptr, nullptr, "invalid format"},
    {"bad_qualifier", nullptr, nullptr, "invalid qualifier: q!"},
    {"qualifier_blank", nullptr, nullptr, "invalid qualifier: q "},
    {"integer", nullptr, nullptr, "must be a string"},
    {"real", nullptr, nullptr, "must be a string"},
    {"boolean", nullptr, nullptr, "must be a string"},
    {"text_list", nullptr, nullptr, "must be a string"},
    {"object", nullptr, nullptr, "must be a string"},
    {"number_list", nullptr, nullptr, "invalid format"},
    {"empty_list", nullptr, nullptr, "invalid format"},
};

TEST_F(ManifestVersionTest, InstallAcceptsOrRefusesEachVersionMember) {
  for (const auto& row : versionCases) {
    const std::string name = std::string("fv_version_") + row.bundleCase;
    // The rows run through the same assertions, so the trace is what tells which bundle failed.
    SCOPED_TRACE(name);
    const auto location = dir.add(name);
    if (!row.version) {
      // Written out instead of EXPECT_THROW because the message is checked too: it must name the
      // header as well as the reason.
      try {
        context.InstallBundles(location);
        ADD_FAILURE() << "the install succeeded";
      } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr(cppmicroservices::Constants::BUNDLE_VERSION));
        EXPECT_THAT(e.what(), HasSubstr(row.reason));
      }
      // A refused install must not leave a half-registered bundle at the location.
      EXPECT_TRUE(context.GetBundles(location).empty());
      continue;
    }
    auto bundle = context.InstallBundles(location).at(0);
    EXPECT_EQ(bundle.GetSymbolicName(), name);
    EXPECT_EQ(bundle.GetVersion().ToString(), row.version);
    // Only the "empty" row expects an undefined version; a manifest without the header gives
    // 0.0.0, which counts as defined.
    EXPECT_EQ(bundle.GetVersion().IsUndefined(), std::string(row.version) == "undefined");
    const auto& headers = bundle.GetHeaders();
    if (row.member) {
      // The header keeps the manifest's text even where parsing drops part of it: "1.2.3_abc"
      // stays whole here while the version reads 1.2.3.
      EXPECT_EQ(headers.at(cppmicroservices::Constants::BUNDLE_VERSION).ToJSON(), row.member);
    } else {
      EXPECT_EQ(headers.count(cppmicroservices::Constants::BUNDLE_VERSION), 0u);
    }
    bundle.Start();
    EXPECT_EQ(bundle.GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  }
}

} // namespace
