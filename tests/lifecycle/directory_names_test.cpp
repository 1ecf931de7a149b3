#include "lifecycle_fixture.h"

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using relay::us_container::MicroServicesContainer;
using Records = std::vector<LogRecord>;
using Texts = std::vector<std::string>;

using bedrock::log::severity::error;

std::string libraryName(const std::string& bundle) {
  return builtBundle(bundle).filename().string();
}

Records errors(const LogCapture& log) {
  Records found;
  for (const auto& record : log.records()) {
    if (record.severity == error) {
      found.push_back(record);
    }
  }
  return found;
}

// The framework reports a bundle's location with every link resolved; whatever form the bundle
// directory was given in, that location names a bundle of the directory.
TEST_F(LifecycleTest, ABundlesOwnLocationIsStartedAndRestartedWhateverFormTheDirectoryHas) {
  const auto provider = dir.add("lc_provider");
  BundleDir links;
  const fs::path linked = links.path() / "bundles";
  fs::create_directory_symlink(dir.path(), linked);
  struct Form {
    const char* label;
    std::string directory;
  };
  const std::vector<Form> forms = {
      {"relative", fs::relative(dir.path(), fs::current_path()).string()},
      {"through a link", linked.string()},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.label);
    probe->clear();
    log.clear();
    {
      MicroServicesContainer container(context, kit::filesystem::path(form.directory));

      container.startBundle(provider);
      EXPECT_EQ(probe->plainEvents(), Texts{"lc_provider start"});
      EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});

      container.restartBundle(provider);
      EXPECT_EQ(probe->plainEvents(), (Texts{"lc_provider start", "lc_provider stop", "lc_provider start"}));
      EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
      EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
    }
    EXPECT_EQ(errors(log), Records{});
    EXPECT_EQ(bundleAt(context, provider).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
  }
}

// A link placed in the directory is followed: the bundle it leads to is a bundle of the directory,
// recorded under the link target's location, and that location is accepted back.
TEST_F(LifecycleTest, ALinkInTheDirectoryMakesItsTargetABundleOfTheDirectory) {
  BundleDir elsewhere;
  const auto provider = elsewhere.add("lc_provider");
  fs::create_symlink(provider, dir.path() / libraryName("lc_provider"));
  MicroServicesContainer container(context, dir.hostPath());

  container.startBundle("lc_provider");
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
  container.stopBundle("lc_provider");
  container.startBundle(provider);
  container.restartBundle(provider);

  EXPECT_EQ(probe->plainEvents(), (Texts{"lc_provider start", "lc_provider stop", "lc_provider start",
                                         "lc_provider stop", "lc_provider start"}));
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
  EXPECT_EQ(errors(log), Records{});
}

// A name with a ".." component, or an absolute path that is not a bundle of the directory, is
// refused as a failed install: nothing is installed or started, and the name is recorded empty.
TEST_F(LifecycleTest, NamesWithADotDotComponentAndPathsElsewhereAreRefused) {
  dir.add("lc_provider");
  dir.add("lc_empty");
  BundleDir elsewhere;
  const auto outside = elsewhere.add("lc_user");
  const auto sibling = elsewhere.path().filename().string();
  const auto inner = dir.path().filename().string();
  const std::string dotDot = "\" has a \"..\" component";
  const std::string outOf = "\" leads outside the bundle directory";
  struct Case {
    std::string name;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"..", dotDot},
      {"missing/..", dotDot},
      {"missing/../lc_provider", dotDot},
      {"lc_provider/..", dotDot},
      {"../" + sibling + "/" + libraryName("lc_user"), dotDot},
      {"../" + inner + "/" + libraryName("lc_provider"), dotDot},
      {(dir.path() / "missing" / ".." / libraryName("lc_provider")).string(), dotDot},
      {outside, outOf},
      {elsewhere.path().string(), outOf},
      {"/", outOf},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    log.clear();
    MicroServicesContainer container(context, dir.hostPath());

    container.startBundle(testCase.name);

    const std::string cause = "bundle name \"" + testCase.name + testCase.cause;
    EXPECT_EQ(log.records(),
              (Records{{bedrock::log::severity::trace, "Unable to install bundle: " + testCase.name},
                       {error, "Unable to install bundle: " + testCase.name + ", cause: " + cause}}));
    EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
    EXPECT_EQ(context.GetBundles().size(), 1U);
    EXPECT_EQ(probe->events(), Texts{});
  }
}

// Without "..", a relative name is joined to the directory as written and handed to the installer.
TEST_F(LifecycleTest, RelativeNamesWithoutDotDotAreJoinedAsWritten) {
  const auto provider = dir.add("lc_provider");
  for (const auto& name : Texts{"lc_provider", "./lc_provider", "./" + libraryName("lc_provider")}) {
    SCOPED_TRACE(name);
    probe->clear();
    MicroServicesContainer container(context, dir.hostPath());

    container.startBundle(name);
    EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{provider});
    container.stopBundle(name);
    EXPECT_EQ(probe->plainEvents(), (Texts{"lc_provider start", "lc_provider stop"}));
  }
  EXPECT_EQ(errors(log), Records{});
}

} // namespace
} // namespace relay::test
