/*
 * Exercises the ways a container starts bundles: a whole directory, a directory under a filter
 * table, one name, and a list of names. Tests put bundles into the fixture's directory, build a
 * container over it and call a start, then compare the framework's state per location, the
 * container's list of recorded locations and the captured log. The key a bundle is recorded under
 * depends on the path taken: its component name for directory starts, the string passed in for
 * starts by name. That key is what a later stop has to use.
 */
#include "start_stop_fixture.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>

namespace relay::test {
namespace {

using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

using bedrock::log::severity::error;
using bedrock::log::severity::trace;

/// The records without the filter lists' JSON, whose spelling belongs to the framework.
std::vector<LogRecord> withoutFilterLists(const std::vector<LogRecord>& records) {
  std::vector<LogRecord> kept;
  for (const auto& record : records) {
    if (record.message.find(": filters: ") == std::string::npos) {
      kept.push_back(record);
    }
  }
  return kept;
}

/// The text the installer throws for `path`, which must name nothing installable.
std::string installerRefusal(const kit::filesystem::path& path) {
  // Runs the real installer and keeps its exception text, so the expected log messages follow
  // whatever wording it uses. A path that does install is reported as a test failure and yields an
  // empty string.
  try {
    bedrock::cppmicroservices::install(path);
  } catch (const std::exception& refusal) {
    return refusal.what();
  }
  ADD_FAILURE() << "the installer accepted " << path.string();
  return {};
}

using StartAllBundlesTest = StartStopTest;

TEST_F(StartAllBundlesTest, StartsEveryBundleOfTheDirectoryUnderItsComponentNameWithoutLogging) {
  const auto alpha = dir.add("bl_alpha");
  const auto beta = dir.add("bl_beta");
  const auto gamma = dir.add("bl_gamma");
  // An entry that is no bundle must be passed over quietly: it shows up in neither the list nor
  // the log below.
  dir.add("tb_not_a_bundle");
  MicroServicesContainer container(context, dir.hostPath());

  container.startAllBundles();

  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  EXPECT_EQ(stateAt(beta), "ACTIVE");
  EXPECT_EQ(stateAt(gamma), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), UnorderedElementsAre(alpha, beta, gamma));
  EXPECT_THAT(log.records(), IsEmpty());

  // The registry key is the component name, not the file or symbolic name.
  container.stopBundle("alpha");
  EXPECT_EQ(stateAt(alpha), "RESOLVED");
  EXPECT_THAT(container.listManuallyLoadedBundles(), UnorderedElementsAre(beta, gamma));
}

TEST_F(StartAllBundlesTest, AnInstallerFailurePassesThrough) {
  MicroServicesContainer container(context, kit::filesystem::path((dir.path() / "missing").string()));

  // The directory does not exist, so the installer throws. A directory start lets that exception
  // out unlogged, whereas startBundle logs a failed install and returns.
  EXPECT_THROW(container.startAllBundles(), std::runtime_error);
  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

using FilteredStartTest = StartStopTest;

TEST_F(FilteredStartTest, StartsThePassingBundlesAndLeavesTheOthersInstalled) {
  const auto alpha = dir.add("bl_alpha"); // os linux
  const auto beta = dir.add("bl_beta");   // os windows
  const auto gamma = dir.add("bl_gamma"); // no filter list
  MicroServicesContainer container(context, dir.hostPath());

  // The false flag lets a bundle pass when it lacks the attribute: alpha matches linux, beta fails
  // with windows, and gamma passes because it has no filter list.
  container.startBundles(FilterTable{{"os", {"linux", false}}});

  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  EXPECT_EQ(stateAt(beta), "INSTALLED");
  EXPECT_EQ(stateAt(gamma), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), UnorderedElementsAre(alpha, gamma));
  // The order is part of the check: each filter decision is logged directly before the start or
  // skip it leads to, one bundle after the other.
  EXPECT_THAT(withoutFilterLists(log.records()),
              ElementsAre(LogRecord{trace, "alpha: filter does match"},
                          LogRecord{trace, "Starting bundle: alpha"},
                          LogRecord{trace, "beta: filter does not match"},
                          LogRecord{trace, "Skipping bundle due to filtering: beta"},
                          LogRecord{trace, "gamma: empty filter does match"},
                          LogRecord{trace, "Starting bundle: gamma"}));
}

// One filter table with the component names expected to start under it. Names left out must end
// INSTALLED and be logged as skipped.
struct FilterCase {
  const char* title;
  FilterTable table;
  std::vector<std::string> started;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the title in place of the
// object's bytes.
void PrintTo(const FilterCase& filterCase, std::ostream* out) {
  *out << filterCase.title;
}

class FilterTableTest : public StartStopTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTableTest, TheTableDecidesWhichBundlesStart) {
  const std::vector<std::string> names = {"alpha", "beta", "gamma"};
  // Elements of a braced list are evaluated left to right, so the bundles are added in this order
  // and an index means the same bundle in both vectors.
  const std::vector<std::string> locations = {dir.add("bl_alpha"), dir.add("bl_beta"), dir.add("bl_gamma")};
  MicroServicesContainer container(context, dir.hostPath());

  container.startBundles(GetParam().table);

  std::vector<LogRecord> decisions;
  std::vector<std::string> recorded;
  // Derives the expected states, log and list from the one list of started names. For
  // RequiredWindows that list holds beta alone, so the decisions become skip alpha, start beta,
  // skip gamma, and only beta's location is recorded.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& started = GetParam().started;
    const bool isStarted = std::find(started.begin(), started.end(), names[i]) != started.end();
    EXPECT_EQ(stateAt(locations[i]), isStarted ? "ACTIVE" : "INSTALLED") << names[i];
    decisions.push_back(
        {trace, (isStarted ? "Starting bundle: " : "Skipping bundle due to filtering: ") + names[i]});
    if (isStarted) {
      recorded.push_back(locations[i]);
    }
  }
  std::vector<LogRecord> written;
  for (const auto& record : log.records()) {
    // A reverse search from position 0 can match only at the very start, which makes this a prefix
    // test. The records explaining why a filter matched are left aside.
    if (record.message.rfind("Starting bundle: ", 0) == 0 ||
        record.message.rfind("Skipping bundle due to filtering: ", 0) == 0) {
      written.push_back(record);
    }
  }
  // Both vectors are compared in order, so the bundles must be decided in the order of the names,
  // with one record each.
  EXPECT_EQ(written, decisions);
  EXPECT_THAT(container.listManuallyLoadedBundles(), UnorderedElementsAreArray(recorded));
}

// The flag decides what a missing attribute means: arch x86 with false starts all three bundles,
// with true it starts none. RequiredWindows likewise drops gamma, which has no filter list. In the
// last case alpha passes on linux, gamma passes for want of filters, and beta fails on windows.
INSTANTIATE_TEST_SUITE_P(
    Tables, FilterTableTest,
    ::testing::Values(FilterCase{"EmptyTable", {}, {"alpha", "beta", "gamma"}},
                      FilterCase{
                          "OtherAttributeOnly", {{"arch", {"x86", false}}}, {"alpha", "beta", "gamma"}},
                      FilterCase{"RequiredWindows", {{"os", {"windows", true}}}, {"beta"}},
                      FilterCase{"RequiredOtherAttribute", {{"arch", {"x86", true}}}, {}},
                      FilterCase{"LinuxBesideAnOptionalAttribute",
                                 {{"os", {"linux", false}}, {"arch", {"x86", false}}},
                                 {"alpha", "gamma"}}),
    [](const ::testing::TestParamInfo<FilterCase>& param) { return std::string(param.param.title); });

// The all and the filtered start, side by side where they differ only in what they log and in
// whether a bundle is started before its name is read.
struct StartForm {
  const char* name;
  std::function<void(MicroServicesContainer&)> start;
  std::vector<LogRecord> twinStarts; // the "Starting bundle: " records for the two twins
  const char* namelessState;         // where the bundle without a component name ends
};

void PrintTo(const StartForm& form, std::ostream* out) {
  *out << form.name;
}

class StartFormTest : public StartStopTest, public ::testing::WithParamInterface<StartForm> {};

TEST_P(StartFormTest, TwoBundlesOfOneComponentNameAreBothStartedAndTheLaterLocationStays) {
  const auto first = dir.add("bl_twin_first");
  const auto second = dir.add("bl_twin_second");
  MicroServicesContainer container(context, dir.hostPath());

  GetParam().start(container);

  EXPECT_EQ(stateAt(first), "ACTIVE");
  EXPECT_EQ(stateAt(second), "ACTIVE");
  // The twins share one component name and thus one key, so recording the second replaces the
  // first. The first bundle stays active, but the container no longer lists it.
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(second));
  EXPECT_EQ(log.matching("Starting bundle: "), GetParam().twinStarts);
}

TEST_P(StartFormTest, ABundleWithoutComponentNameEndsTheRun) {
  const auto nameless = dir.add("bl_nameless");
  const auto later = dir.add("bl_twin_first");
  MicroServicesContainer container(context, dir.hostPath());

  // This relies on bl_nameless being handled before bl_twin_first. The exception ends the run
  // there: the second bundle is installed but not started, and nothing is recorded, not even the
  // nameless bundle that the All form has already made ACTIVE.
  EXPECT_THROW(GetParam().start(container), std::out_of_range);

  EXPECT_EQ(stateAt(nameless), GetParam().namelessState);
  EXPECT_EQ(stateAt(later), "INSTALLED");
  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

// An empty FilterTable still takes the filtered path: it lets both twins start but writes a trace
// record for each, which the All form does not.
INSTANTIATE_TEST_SUITE_P(
    Forms, StartFormTest,
    ::testing::Values(StartForm{"All", [](MicroServicesContainer& c) { c.startAllBundles(); }, {}, "ACTIVE"},
                      StartForm{"Filtered",
                                [](MicroServicesContainer& c) { c.startBundles(FilterTable{}); },
                                {LogRecord{trace, "Starting bundle: twin"},
                                 LogRecord{trace, "Starting bundle: twin"}},
                                "INSTALLED"}),
    [](const ::testing::TestParamInfo<StartForm>& param) { return std::string(param.param.name); });

using StartBundleTest = StartStopTest;

TEST_F(StartBundleTest, ABareNameInstallsAndStartsThatBundleOnly) {
  const auto alpha = dir.add("bl_alpha");
  const auto beta = dir.add("bl_beta");
  MicroServicesContainer container(context, dir.hostPath());

  container.startBundle("bl_alpha");

  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  // Absent rather than INSTALLED: a start by name installs just the bundle it names, while the
  // directory starts install everything before they start anything.
  EXPECT_EQ(stateAt(beta), "absent");
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(alpha));
  EXPECT_THAT(log.records(), IsEmpty());

  // Recorded under the name as passed, not the component name.
  container.stopBundle("alpha");
  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  container.stopBundle("bl_alpha");
  EXPECT_EQ(stateAt(alpha), "RESOLVED");
}

TEST_F(StartBundleTest, AnEmptyNameChangesNothing) {
  dir.add("bl_alpha");
  MicroServicesContainer container(context, dir.hostPath());

  container.startBundle("");

  EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
  EXPECT_EQ(context.GetBundles().size(), 1U); // the framework alone
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(StartBundleTest, AFailedInstallIsLoggedWithWhatWasTriedAndRecordsNothing) {
  dir.add("tb_not_a_bundle");
  const auto directory = dir.path().string();
  struct Case {
    std::string name;
    std::string cause;
  };
  // The paths are joined with a slash exactly as in the expected message below, so the installer
  // is asked about the same path that the message names.
  const std::vector<Case> cases = {
      {"bl_missing", installerRefusal(kit::filesystem::path(directory + "/bl_missing"))},
      {"tb_not_a_bundle", installerRefusal(kit::filesystem::path(directory + "/tb_not_a_bundle"))},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    log.clear();
    // Each round gets a cleared log and a container of its own, so what the first name leaves
    // behind cannot satisfy the checks for the second.
    MicroServicesContainer container(context, dir.hostPath());

    container.startBundle(testCase.name);

    const std::string tried =
        "Unable to install bundle: " + testCase.name + " from " + directory + "/" + testCase.name;
    // A failed install leaves two records, a trace of what was tried and an error repeating it
    // with the installer's reason; startBundle itself returns normally.
    EXPECT_THAT(log.records(),
                ElementsAre(LogRecord{trace, tried}, LogRecord{error, tried + ", cause: " + testCase.cause}));
    EXPECT_THAT(container.listManuallyLoadedBundles(), IsEmpty());
    EXPECT_EQ(context.GetBundles().size(), 1U);
  }
}

TEST_F(StartBundleTest, AFailedReinstallNamesWhatWasTriedAndKeepsTheRecord) {
  const auto alpha = dir.add("bl_alpha");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle("bl_alpha");
  // Uninstalling the bundle and deleting its file leaves the container's record as the sole trace
  // of it. The next start therefore has to install again, and fails.
  bundleAt(context, alpha).Uninstall();
  std::filesystem::remove(alpha);
  const auto cause = installerRefusal(kit::filesystem::path(dir.path().string() + "/bl_alpha"));

  container.startBundle("bl_alpha");

  const std::string tried = "Unable to install bundle: bl_alpha from " + dir.path().string() + "/bl_alpha";
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{trace, tried}, LogRecord{error, tried + ", cause: " + cause}));
  // The name recorded by the first start survives the failed reinstall, so the list holds a
  // location where the framework has no bundle.
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(alpha));
  EXPECT_EQ(stateAt(alpha), "absent");
}

TEST_F(StartBundleTest, ARecordedBundleIsFoundAgainByItsLocationWithoutTheInstaller) {
  const auto alpha = dir.add("bl_alpha");
  MicroServicesContainer container(context, dir.hostPath());
  // The full location is passed as the name, so it is also the key under which the second call
  // finds the record.
  container.startBundle(alpha);
  ASSERT_EQ(stateAt(alpha), "ACTIVE");
  // Stopped behind the container's back, so that ACTIVE at the end can come only from the second
  // start.
  bundleAt(context, alpha).Stop();

  // Without a context the installer would throw, and the failure would be logged.
  bedrock::cppmicroservices::set_framework_context({});
  container.startBundle(alpha);

  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(alpha));
  EXPECT_THAT(log.records(), IsEmpty());
}

using StartBundlesByNameTest = StartStopTest;

TEST_F(StartBundlesByNameTest, StartsEachNameInTurnAndPassesOverEmptyNames) {
  const auto alpha = dir.add("bl_alpha");
  const auto beta = dir.add("bl_beta");
  dir.add("bl_gamma");
  MicroServicesContainer container(context, dir.hostPath());

  // The spelled-out vector type selects the overload for names; startBundles also takes a
  // FilterTable, and bare braces could mean either.
  container.startBundles(std::vector<std::string>{});
  EXPECT_EQ(context.GetBundles().size(), 1U);

  container.startBundles(std::vector<std::string>{"bl_beta", "", "bl_alpha"});

  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  EXPECT_EQ(stateAt(beta), "ACTIVE");
  // The three are the framework itself, alpha and beta. The directory also holds gamma, but nobody
  // named it, so it was not installed.
  EXPECT_EQ(context.GetBundles().size(), 3U);
  EXPECT_THAT(container.listManuallyLoadedBundles(), UnorderedElementsAre(alpha, beta));
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(StartBundlesByNameTest, AFailedStartEndsTheList) {
  const auto alpha = dir.add("bl_alpha");
  const auto hooked = dir.add("bl_hooked");
  const auto beta = dir.add("bl_beta");
  // The hook runs inside the activator of bl_hooked, so its exception makes that start fail, and
  // startBundles passes the failure on to its caller.
  hooks->onStart = [] { throw std::runtime_error("bl_hooked may not start"); };
  registerHooks();
  MicroServicesContainer container(context, dir.hostPath());

  EXPECT_THROW(container.startBundles(std::vector<std::string>{"bl_alpha", "bl_hooked", "bl_beta"}),
               std::runtime_error);

  EXPECT_EQ(stateAt(alpha), "ACTIVE");
  // RESOLVED shows that the bundle was installed and resolved before its activator failed. That
  // beta is absent shows that names are installed one by one as their turn comes, not all up
  // front.
  EXPECT_EQ(stateAt(hooked), "RESOLVED");
  EXPECT_EQ(stateAt(beta), "absent");
  // A start that throws leaves no record, while names started earlier in the list keep theirs;
  // nothing is rolled back.
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(alpha));
  EXPECT_THAT(log.records(), IsEmpty());
}

} // namespace
} // namespace relay::test
