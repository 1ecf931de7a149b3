/*
 * Drives the container with bundle names, service names and bundle directories that are malformed
 * or try to leave the bundle directory, and checks that each ends in a defined result. A table
 * gives each start name its expected outcome; the test builds the name from two temporary
 * directories, starts it in a container of its own and compares the recorded locations, the log
 * and the framework's installed bundles. The framework context outlives those containers, so
 * bundles installed by one case are still present in the next, and counts are compared with a
 * value taken just before. Further tests run the other name-taking methods against a running
 * bundle, point containers at unusable directories, and mix bundles with other files.
 */
#include "bad_input_fixture.h"

#include "support/console_capture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/log.h>

#include <cppmicroservices/BundleContext.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using bedrock::log::severity::error;
using bedrock::log::severity::trace;
using relay::us_container::MicroServicesContainer;

// 1 << 20 is 1,048,576 characters.
const std::string megabyteName(1 << 20, 'a');
// The bytes 0xff and 0xfe occur in no valid UTF-8 text. The underscore ends the second hex escape,
// as it is no hex digit.
const std::string invalidUtf8("bi_\xff\xfe_target");
// The explicit length keeps the NUL: 9 characters, the NUL and "x" make 11. Built from the literal
// alone, the string would stop at the NUL and be the valid name "bi_target".
const std::string nulInside("bi_target\0x", 11);
// 9 characters, the NUL and the five of "/../x" make 15; a wrong count would cut the text or read
// past the literal.
const std::string nulBeforeDotDot("bi_target\0/../x", 15);

enum class Start {
  Ignored,   // nothing looked up, installed or recorded
  Refused,   // the install is refused and logged; the name is recorded with an empty location
  Started,   // bi_target from the bundle directory is started and recorded under the name
  StartedAll // every bundle of the directory is started, the name recorded with one of them
};

struct NameCase {
  const char* label;
  // A function rather than a string, because several names contain the paths of directories that
  // exist only once the fixture has been built.
  std::function<std::string(const std::filesystem::path& directory, const std::filesystem::path& outside)>
      name;
  Start outcome;
  const char* cause; // for Refused: a part of the logged cause
};

// Only the file name is kept, so the same library can be named under either directory, and any
// prefix or suffix comes from the built file itself.
std::string libraryName(const std::string& bundle) {
  return relay::test::builtBundle(bundle).filename().string();
}

const std::vector<NameCase>& nameCases() {
  using Path = const std::filesystem::path&;
  static const std::vector<NameCase> cases{
      {"empty", [](Path, Path) { return std::string(); }, Start::Ignored, ""},
      {"a bare bundle name", [](Path, Path) { return std::string("bi_target"); }, Start::Started, ""},
      {"a relative escape to a real bundle",
       [](Path, Path outside) {
         // Names a library that really exists in the other directory if the two are siblings, so
         // the refusal cannot be put down to a missing file.
         return "../" + outside.filename().string() + "/" + libraryName("bi_target");
       },
       Start::Refused, "has a \"..\" component"},
      {"an absolute path outside",
       [](Path, Path outside) { return (outside / libraryName("bi_target")).string(); }, Start::Refused,
       "leads outside the bundle directory"},
      {"an escape that comes back in",
       [](Path directory, Path) {
         // Goes up one level and straight back, so the path ends at a library inside the
         // directory. It is refused all the same: the ".." component decides, not where the path
         // leads.
         return "../" + directory.filename().string() + "/" + libraryName("bi_target");
       },
       Start::Refused, "has a \"..\" component"},
      {"an absolute path inside",
       [](Path directory, Path) { return (directory / libraryName("bi_target")).string(); }, Start::Started,
       ""},
      {"an absolute path inside with a dot",
       [](Path directory, Path) { return (directory / "." / libraryName("bi_target")).string(); },
       Start::Started, ""},
      {"a dot-slash name", [](Path, Path) { return "./" + libraryName("bi_target"); }, Start::Started, ""},
      {"a bare dot-dot", [](Path, Path) { return std::string(".."); }, Start::Refused,
       "bundle name \"..\" has a \"..\" component"},
      {"the root", [](Path, Path) { return std::string("/"); }, Start::Refused,
       "bundle name \"/\" leads outside the bundle directory"},
      {"a dot-dot inside", [](Path, Path) { return "missing/../" + libraryName("bi_target"); },
       Start::Refused, "has a \"..\" component"},
      {"the directory itself", [](Path, Path) { return std::string("."); }, Start::StartedAll, ""},
      {"deep dot-dots", [](Path, Path) { return std::string("../../../../../../../../etc/passwd"); },
       Start::Refused, "has a \"..\" component"},
      {"invalid UTF-8", [](Path, Path) { return invalidUtf8; }, Start::Refused, "invalid UTF-8"},
      {"a NUL byte inside", [](Path, Path) { return nulInside; }, Start::Refused, "NUL character"},
      {"a megabyte long", [](Path, Path) { return megabyteName; }, Start::Refused, "too long"},
      // The cause's text ends at the NUL byte.
      {"a NUL byte before a dot-dot", [](Path, Path) { return nulBeforeDotDot; }, Start::Refused,
       "bundle name \"bi_target"},
      {"a trailing separator", [](Path, Path) { return std::string("bi_target/"); }, Start::Refused,
       "no bundle or directory at"},
      {"a control character", [](Path, Path) { return std::string("bi_target\n"); }, Start::Refused,
       "no bundle or directory at"},
      {"a backslash escape", [](Path, Path) { return std::string("..\\..\\bi_target"); }, Start::Refused,
       "no bundle or directory at"},
  };
  return cases;
}

class HostileNamesTest : public BadInputTest {
protected:
  void SetUp() override {
    BadInputTest::SetUp();
    // Keeps the location that add returns, which is the form the container lists a started bundle
    // in.
    target = dir.add("bi_target");
    // A second bundle tells a start of the whole directory from a start of bi_target alone.
    dir.add("bi_services");
    // The same bundle under the same file name, so a name that escaped would find something to
    // install.
    outside.add("bi_target");
  }

  std::string target;
  BundleDir outside;
};

TEST_F(HostileNamesTest, StartBundleEndsInADecisionOrALoggedRefusal) {
  for (const auto& hostile : nameCases()) {
    SCOPED_TRACE(hostile.label);
    log.clear();
    // Taken anew for each case, since bundles from earlier cases may still be installed in the
    // shared context.
    const std::size_t bundlesBefore = installedBundles();
    const std::string name = hostile.name(dir.path(), outside.path());
    {
      MicroServicesContainer container(context, dir.hostPath());
      // A refused name must not throw here; the refusal shows only in the log.
      ASSERT_NO_THROW(container.startBundle(name));
      const Texts recorded = container.listManuallyLoadedBundles();
      switch (hostile.outcome) {
      case Start::Ignored:
        EXPECT_EQ(recorded, Texts{});
        EXPECT_EQ(log.records(), std::vector<LogRecord>{});
        EXPECT_EQ(installedBundles(), bundlesBefore);
        break;
      case Start::Refused: {
        // Nothing is recorded, and both records name what was tried.
        EXPECT_EQ(recorded, Texts{});
        EXPECT_EQ(logged(trace, "Unable to install bundle: " + name).size(), 1U);
        const auto refusals = logged(error, "Unable to install bundle: " + name);
        // Fatal on purpose: the next checks index refusals[0], which does not exist if nothing was
        // logged.
        ASSERT_EQ(refusals.size(), 1U);
        EXPECT_NE(refusals[0].message.find(", cause: "), std::string::npos) << refusals[0].message;
        EXPECT_NE(refusals[0].message.find(hostile.cause), std::string::npos) << refusals[0].message;
        EXPECT_EQ(installedBundles(), bundlesBefore);
        break;
      }
      case Start::Started:
        EXPECT_EQ(recorded, Texts{target});
        EXPECT_TRUE(active("bi_target"));
        break;
      case Start::StartedAll:
        // Two bundles start but one location is listed under the name, so the bundles' states are
        // checked one by one.
        ASSERT_EQ(recorded.size(), 1U);
        EXPECT_TRUE(active("bi_target"));
        EXPECT_TRUE(active("bi_services"));
        break;
      }
      // Nothing was ever installed from outside the bundle directory.
      EXPECT_EQ(
          context.GetBundles(std::filesystem::canonical(outside.path() / libraryName("bi_target")).string()),
          std::vector<cppmicroservices::Bundle>{});

      // Stopping by the same name must be harmless even when the start was refused. The unload
      // that follows deals with whatever that name did not cover, such as the second bundle
      // started by ".".
      container.stopBundle(name);
      container.unload();
      EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
    }
    // Checked after the container is gone, so neither a running bundle nor a held service may
    // outlast it.
    EXPECT_FALSE(active("bi_target"));
    EXPECT_TRUE(heldByContainer(context).empty());
  }
}

// The other methods that take a bundle name, a location or an interface name find nothing under
// a hostile one: no exception, nothing held, nothing recorded, and nothing written but the one
// error of each restart that found nothing to restart.
TEST_F(HostileNamesTest, OtherNameMethodsFindNothingUnderAHostileName) {
  const std::vector<std::pair<const char*, std::function<void(MicroServicesContainer&, const std::string&)>>>
      methods{
          {"stopBundle", [](MicroServicesContainer& c, const std::string& n) { c.stopBundle(n); }},
          {"restartBundle", [](MicroServicesContainer& c, const std::string& n) { c.restartBundle(n); }},
          {"loadService", [](MicroServicesContainer& c, const std::string& n) { c.loadService(n); }},
          {"unloadService", [](MicroServicesContainer& c, const std::string& n) { c.unloadService(n); }},
          {"printBundleProperties",
           [](MicroServicesContainer& c, const std::string& n) { c.printBundleProperties(n); }},
          {"printBundleServices",
           [](MicroServicesContainer& c, const std::string& n) { c.printBundleServices(n, 4); }},
          {"printServiceProperties",
           [](MicroServicesContainer& c, const std::string& n) { c.printServiceProperties(n); }},
      };
  // Near misses of real names: a lookup that trimmed spaces, folded case or stopped at a NUL would
  // turn them into bi::Target or bi_target and find something. The last one needs its length of
  // 11, ten characters and the NUL.
  const Texts names{megabyteName,       invalidUtf8,    nulInside,
                    "../../etc/passwd", "bi::Target ",  " bi::Target",
                    "bi::target",       "bi::Target\n", std::string("bi::Target\0", 11)};
  MicroServicesContainer container(context, dir.hostPath());
  // Gives the calls something to hit by mistake. The log is not cleared afterwards, so the exact
  // comparison at the end also requires this start to have logged nothing.
  container.startBundle("bi_target");
  for (const auto& [method, call] : methods) {
    for (const auto& name : names) {
      // Cut to 40 characters to keep the megabyte name out of failure output.
      SCOPED_TRACE(std::string(method) + " with " + name.substr(0, 40));
      // A new capture for each call ties any output to one method and one name.
      const ConsoleCapture console;
      ASSERT_NO_THROW(call(container, name));
      EXPECT_EQ(console.text(), "");
      EXPECT_TRUE(heldByContainer(context).empty());
      EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
    }
  }
  // The bundle is still recorded and running, so no hostile stop or restart reached it.
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{target});
  EXPECT_TRUE(active("bi_target"));
  std::vector<LogRecord> restarts;
  for (const auto& name : names) {
    // One warning for each name, in the order of the list, because the vectors are compared
    // element by element.
    restarts.push_back({bedrock::log::severity::warning,
                        "Unable to restart bundle: " + name +
                            ", no bundle is recorded under that name or installed at that location"});
  }
  EXPECT_EQ(log.records(), restarts);
}

struct DirectoryCase {
  const char* label;
  std::function<std::string(const BundleDir& directory)> path;
  const char* cause; // a part of the installer's message
};

// A container over a bundle directory that is no directory: the start of all bundles throws the
// installer's error, naming the fault, and records nothing; a start by name logs the refusal.
TEST_F(BadInputTest, AHostileBundleDirectoryIsRefusedByTheInstaller) {
  // In the NUL case the text before the NUL is the real directory, which holds bi_target. Code
  // that read the path only up to the NUL would start that bundle instead of failing.
  const std::vector<DirectoryCase> cases{
      {"empty", [](const BundleDir&) { return std::string(); }, "empty path"},
      {"missing", [](const BundleDir& d) { return (d.path() / "missing").string(); },
       "no bundle or directory at"},
      {"a NUL byte inside", [](const BundleDir& d) { return d.path().string() + std::string("\0/x", 3); },
       "NUL character"},
      {"a megabyte long", [](const BundleDir&) { return "/" + megabyteName; }, "too long"},
  };
  dir.add("bi_target");
  for (const auto& hostile : cases) {
    SCOPED_TRACE(hostile.label);
    log.clear();
    MicroServicesContainer container(context, kit::filesystem::path(hostile.path(dir)));
    // Written out instead of EXPECT_THROW because the message has to be examined. ADD_FAILURE
    // records the failure without throwing, so the handler does not see it.
    try {
      container.startAllBundles();
      ADD_FAILURE() << "startAllBundles did not throw";
    } catch (const std::exception& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(hostile.cause), std::string::npos) << refusal.what();
    }
    // The filtered start throws as well, even with an empty table.
    EXPECT_THROW(container.startBundles(relay::us_container::FilterTable{}), std::exception);
    EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
    ASSERT_NO_THROW(container.startBundle("bi_target"));
    EXPECT_EQ(logged(error, "Unable to install bundle: bi_target from ").size(), 1U);
    EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
    // Equality with a default-constructed, invalid Bundle means that the framework has no such
    // bundle.
    EXPECT_EQ(installed("bi_target"), cppmicroservices::Bundle());
  }
}

// A directory that holds files which are no bundles: they are passed over and the bundles among
// them start.
TEST_F(BadInputTest, FilesThatAreNoBundlesArePassedOver) {
  const std::string target = dir.add("bi_target");
  dir.add("tb_not_a_bundle");
  // This file and the next carry library file names, so the name alone cannot rule them out.
  dir.addFile(libraryName("bi_text"), "not a library at all");
  dir.addFile(libraryName("bi_empty"), "");
  MicroServicesContainer container(context, dir.hostPath());
  ASSERT_NO_THROW(container.startAllBundles());
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{target});
  // An exact count, so a further file that was installed without being recorded would show here.
  EXPECT_EQ(installedBundles(), 2U);
}

} // namespace
} // namespace relay::test
