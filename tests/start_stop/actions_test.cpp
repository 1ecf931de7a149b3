/*
 * Runs bundles through starts, stops, restarts, updates, service loads and unloads, and compares
 * the results with three sources: the framework's bundle states and ids, the container's own
 * lists, and the captured log. Bundle files are put into a temporary directory first, then a
 * container is built over that directory, and only then are actions called on it. The tests tell a
 * resumed bundle from a newly installed one by its framework id, and an old build from a new one
 * by calling the running service. Failing actions are checked by their ActionOutcome, which
 * carries ok and a reason.
 */
#include "start_stop_fixture.h"

#include "support/lock_wait.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/bundle_actions.h>
#include <relay/us_container/inspection.h>
#include <test_interfaces/ac_host_query.h>
#include <test_interfaces/wd_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceInterface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::ActionOutcome;
using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Reduces an installed path to its last component, so that "/some/dir/libx.so" gives "libx.so",
// the form in which a file of the bundle directory is named to startBundle.
std::string fileName(const std::string& location) {
  return std::filesystem::path(location).filename().string();
}

using ActionsTest = StartStopTest;

// A host service that lists the container's records and loads a name, asked by ac_reader from a
// thread of its own while the bundle's start waits for that thread.
class ListingQuery final : public test_interfaces::AcHostQuery {
public:
  // Keeps a reference only, so ask() must not run once the container is destroyed.
  explicit ListingQuery(MicroServicesContainer& container) : m_container(container) {}
  // The flag is set last, so asked is true only if both the listing and the load came back without
  // throwing.
  void ask() override {
    listedBundles = m_container.listManuallyLoadedBundles();
    m_container.loadService(us_service_interface_iid<wd::IVersioned>());
    asked = true;
  }
  // Both results are written on the reader's thread without a lock. The test reads them only after
  // the start that waits for that thread has ended.
  std::vector<std::string> listedBundles;
  bool asked = false;

private:
  MicroServicesContainer& m_container;
};

// The order of the setup matters: IVersioned has to be registered before the reader asks for it to
// be loaded, and the query has to be registered before ac_reader starts.
TEST_F(ActionsTest, AStartWhoseBundleAsksTheContainerFromAnotherThreadCompletes) {
  const std::string reader = dir.add("ac_reader");
  const std::string versioned = dir.add("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  // Gives the listing one record to show and the later load a service to match.
  container.startBundle(fileName(versioned));
  const auto query = std::make_shared<ListingQuery>(container);
  context.RegisterService<test_interfaces::AcHostQuery>(query);

  {
    // Before the listing could be read without the serial path, this start never returned.
    CallOnAnotherThread start([&] { container.startBundle(fileName(reader)); });
    // The start has to be over before the plain fields of the query are read below.
    start.finish();
  }
  EXPECT_TRUE(query->asked);
  // The reader read the records mid-start: itself not yet recorded.
  EXPECT_THAT(query->listedBundles, ElementsAre(versioned));
  EXPECT_EQ(stateAt(reader), "ACTIVE");
  // Its load was queued behind the start and ran before the start returned.
  EXPECT_THAT(container.listManuallyLoadedServices(),
              ElementsAre("[" + us_service_interface_iid<wd::IVersioned>() + "]"));
  // One queued load shows that the request took the deferred path and did not run directly on the
  // reader's thread.
  EXPECT_THAT(log.matching("Queued loadService"), ::testing::SizeIs(1));
}

// Stop then start by id brings a bundle back to its record, whichever start placed it there.
TEST_F(ActionsTest, StopThenStartByIdKeepsTheRecordOfEachKindOfStart) {
  // Two containers share one framework context here, each over a directory of its own: one records
  // its bundle by the directory start, the other by a start by name.
  const std::string alpha = dir.add("bl_alpha");
  MicroServicesContainer byDirectory(context, dir.hostPath());
  byDirectory.startAllBundles();
  BundleDir other;
  const std::string versioned = other.add("wd_versioned_v1");
  MicroServicesContainer byName(context, other.hostPath());
  byName.startBundle(fileName(versioned));
  // Makes byName hold a service, so that the last check can tell whether stop, start and restart
  // lost the held name.
  byName.loadService(us_service_interface_iid<wd::IVersioned>());

  // Holds the container by reference, because both cases act on the live objects above.
  struct Case {
    MicroServicesContainer& container;
    std::string location;
  };
  for (const Case& each : {Case{byDirectory, alpha}, Case{byName, versioned}}) {
    SCOPED_TRACE(each.location);
    const auto bundles = context.GetBundles(each.location);
    // Guards the front() below against an empty list. A failure here leaves the whole test, so the
    // remaining case is not run.
    ASSERT_EQ(bundles.size(), 1U);
    const long id = bundles.front().GetBundleId();
    const auto before = each.container.listManuallyLoadedBundles();

    const ActionOutcome stopped = us_container::stopBundleById(each.container, id);
    EXPECT_TRUE(stopped.ok) << stopped.reason;
    EXPECT_EQ(stateAt(each.location), "RESOLVED");
    // The bundle is RESOLVED but still listed. This is where the stop by id differs from the
    // container's stopBundle by name, which drops the record.
    EXPECT_EQ(each.container.listManuallyLoadedBundles(), before) << "the stop by id kept the record";

    const ActionOutcome started = us_container::startBundleById(each.container, id);
    EXPECT_TRUE(started.ok) << started.reason;
    EXPECT_EQ(stateAt(each.location), "ACTIVE");
    EXPECT_EQ(each.container.listManuallyLoadedBundles(), before);
    // The framework gives a newly installed bundle a new id, so an equal id means that the bundle
    // was started again and not installed anew.
    EXPECT_EQ(context.GetBundles(each.location).front().GetBundleId(), id) << "the same build runs";

    // Runs on a bundle that is ACTIVE again, so the restart has to do both the stop and the start
    // itself.
    const ActionOutcome restarted = us_container::restartBundleById(each.container, id);
    EXPECT_TRUE(restarted.ok) << restarted.reason;
    EXPECT_EQ(stateAt(each.location), "ACTIVE");
  }
  // The held service went back with the stop and was loaded again with each start.
  EXPECT_THAT(byName.listManuallyLoadedServices(),
              ElementsAre("[" + us_service_interface_iid<wd::IVersioned>() + "]"));
}

// The host's stop by name forgets the record, and its start by the same name brings the same
// build back under it: a component name of the directory start, a file name of a named start.
TEST_F(ActionsTest, HostStopThenStartByNameBringsBackTheSameBuild) {
  const std::string alpha = dir.add("bl_alpha");
  const std::string versioned = dir.add("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  // The directory start recorded this bundle under its component name. Stopping it under that name
  // and starting it by its file name leaves the container with one record of each kind for the
  // loop below.
  container.stopBundle("versioned");
  container.startBundle(fileName(versioned));
  const auto before = container.listManuallyLoadedBundles();
  for (const std::string& name : {std::string("alpha"), fileName(versioned)}) {
    SCOPED_TRACE(name);
    // Maps the name back to the installed path: "alpha" gives the bl_alpha file, and the other
    // name gives the wd_versioned_v1 file.
    const std::string location = name == "alpha" ? alpha : versioned;
    const long id = context.GetBundles(location).front().GetBundleId();
    container.stopBundle(name);
    EXPECT_EQ(stateAt(location), "RESOLVED");
    container.startBundle(name);
    EXPECT_EQ(stateAt(location), "ACTIVE");
    EXPECT_EQ(context.GetBundles(location).front().GetBundleId(), id);
    // The stop drops the record and the start adds it again, which can change its place in the
    // list, so the order is not compared.
    EXPECT_THAT(container.listManuallyLoadedBundles(), UnorderedElementsAre(alpha, versioned));
  }
  EXPECT_THAT(log.matching("Unable to"), IsEmpty());
}

// Follows one name through its whole course: refused while nothing is registered, held after the
// load, gone after the unload, and refused again on a second unload.
TEST_F(ActionsTest, ServiceActionsTellWhetherTheNameIsHeldAfterwards) {
  const std::string versioned = dir.add("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  const std::string name = us_service_interface_iid<wd::IVersioned>();
  // The file is in the directory, but its bundle has not started, so no IVersioned service exists
  // to match the name.
  EXPECT_FALSE(us_container::loadServiceNamed(container, name).ok) << "nothing is registered yet";
  EXPECT_TRUE(us_container::startBundleNamed(container, fileName(versioned)).ok);
  const ActionOutcome loaded = us_container::loadServiceNamed(container, name);
  EXPECT_TRUE(loaded.ok) << loaded.reason;
  EXPECT_THAT(container.listManuallyLoadedServices(), ElementsAre("[" + name + "]"));
  const ActionOutcome unloaded = us_container::unloadServiceNamed(container, name);
  EXPECT_TRUE(unloaded.ok) << unloaded.reason;
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
  EXPECT_FALSE(us_container::unloadServiceNamed(container, name).ok) << "held no more";
}

TEST_F(ActionsTest, TheChangeCountMovesWithEachChange) {
  const std::string versioned = dir.add("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  // The counts are only compared as greater than an earlier one, because an action may add more
  // than one to the count.
  const auto first = us_container::changeCount(container);
  container.startBundle(fileName(versioned));
  const auto started = us_container::changeCount(container);
  EXPECT_GT(started, first);
  const auto bundles = context.GetBundles(versioned);
  ASSERT_EQ(bundles.size(), 1U);
  EXPECT_TRUE(us_container::stopBundleById(container, bundles.front().GetBundleId()).ok);
  EXPECT_GT(us_container::changeCount(container), started) << "a stop that keeps the record is a change too";
}

// What the code of the running IVersioned returns, or "" unless exactly one is registered.
std::string runningBuild(cppmicroservices::BundleContext context) {
  const auto references = context.GetServiceReferences<wd::IVersioned>();
  // The answer comes from the loaded code and not from the file on disk. If an old and a new build
  // were both registered, the result would be "", which fails a comparison with "v1" or "v2".
  return references.size() == 1 ? context.GetService(references.front())->build() : "";
}

// Looks the id up in a fresh snapshot and returns the names under which that bundle is recorded.
// An id that the snapshot does not have gives an empty list, as a bundle without records does.
std::vector<std::string> recordedAs(const MicroServicesContainer& container, long id) {
  for (const auto& bundle : us_container::takeSnapshot(container, {}).bundles) {
    if (bundle.id == id) {
      return bundle.recordedAs;
    }
  }
  return {};
}

// A test's bundle file, replaced whole by another build as a deploy replaces it: a loaded library
// is never rewritten in place.
class ReplacedFile {
public:
  // Members are initialised in the order of their declaration, so m_path is built from name before
  // m_name moves from it. Declaring m_name ahead of m_path would build the path from a moved-from
  // string.
  ReplacedFile(const BundleDir& dir, std::string name) : m_path(dir.path() / name), m_name(std::move(name)) {}
  // Copies the build under the final file name into the staging directory and then renames it over
  // the target. The rename swaps the directory entry, so a process that has the old file mapped
  // keeps the old contents.
  void put(const std::string& build) {
    std::filesystem::copy_file(builtBundle(build), m_staging.path() / m_name,
                               std::filesystem::copy_options::overwrite_existing);
    // A rename cannot cross file systems, so the staging directory and the bundle directory have
    // to be on the same one.
    std::filesystem::rename(m_staging.path() / m_name, m_path);
  }
  const std::filesystem::path& path() const noexcept { return m_path; }

private:
  // Separate from the bundle directory, so that a directory start does not find a second or
  // half-written library there.
  BundleDir m_staging;
  std::filesystem::path m_path;
  std::string m_name;
};

// Returns -1 for no bundle as well as for several. A result of 0 or more therefore also says that
// no second build is installed beside the first.
long onlyBundleOf(const cppmicroservices::BundleContext& context, const std::string& symbolicName) {
  const auto bundles = bundlesNamed(context, symbolicName);
  return bundles.size() == 1 ? bundles.front().GetBundleId() : -1;
}

// An update runs the new code of the file under the same records, its held names loaded again,
// whichever start recorded it; a second update, from the copy the first one runs, takes the file
// again and removes that copy; the updated bundle stops and starts by its name, reloads and
// uninstalls as the first build did.
TEST_F(ActionsTest, AnUpdateRunsTheNewCodeOfTheFileUnderTheSameRecords) {
  // Both builds are put under this one file name and share the symbolic name wd_versioned, so only
  // the id and the answer of build() tell them apart.
  const std::string file = "libwd_versioned.so";
  ReplacedFile replaced(dir, file);
  const std::string iid = us_service_interface_iid<wd::IVersioned>();
  struct Case {
    const char* start;
    // The name the start is expected to record: the file name for a start by name, the component
    // name for a directory start. It also selects the start to run.
    std::string recordedAs;
  };
  for (const Case& each : {Case{"by its file's name", file}, Case{"with the directory", "versioned"}}) {
    SCOPED_TRACE(each.start);
    // Each round begins with the first build on disk. The round before ended with an uninstall, so
    // no wd_versioned bundle is left in the framework.
    replaced.put("wd_versioned_v1");
    MicroServicesContainer container(context, dir.hostPath());
    if (each.recordedAs == file) {
      container.startBundle(file);
    } else {
      container.startAllBundles();
    }
    // The name has to be held before the update, or there would be nothing for the update to load
    // again.
    container.loadService(iid);
    const long first = onlyBundleOf(context, "wd_versioned");
    ASSERT_GE(first, 0);
    ASSERT_EQ(runningBuild(context), "v1");

    replaced.put("wd_versioned_v2");
    const ActionOutcome updated = us_container::updateBundleById(container, first);
    EXPECT_TRUE(updated.ok) << updated.reason;
    const long second = onlyBundleOf(context, "wd_versioned");
    ASSERT_GE(second, 0) << "one build of the bundle is installed";
    // The new build is a separate installation, so it gets an id of its own. Later actions have to
    // use that id and not the old one.
    EXPECT_NE(second, first);
    EXPECT_EQ(runningBuild(context), "v2") << "the new build's code runs";
    EXPECT_EQ(stateAt(context.GetBundle(second).GetLocation()), "ACTIVE");
    EXPECT_THAT(recordedAs(container, second), ElementsAre(each.recordedAs));
    // The updated bundle runs from a private copy, so its location is not the path of the replaced
    // file. It is kept here because the bundle with this id is gone after the next update.
    const std::string copy = context.GetBundle(second).GetLocation();
    EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(copy));
    EXPECT_THAT(container.listManuallyLoadedServices(), ElementsAre("[" + iid + "]"));
    // Asks on the framework's side as well, since the name alone could stay listed while the
    // service behind it is no longer held.
    EXPECT_TRUE(heldByContainer(context, context.GetServiceReferences<wd::IVersioned>().front()))
        << "the remembered name holds the new build's service";

    // Going back to v1 separates the two possible sources: the file now answers "v1", while the
    // copy that is running answers "v2".
    replaced.put("wd_versioned_v1");
    const ActionOutcome again = us_container::updateBundleById(container, second);
    EXPECT_TRUE(again.ok) << again.reason;
    const long third = onlyBundleOf(context, "wd_versioned");
    EXPECT_EQ(runningBuild(context), "v1") << "updated from the file, not from the copy that ran";
    EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy nothing runs is removed";
    const std::string location = context.GetBundle(third).GetLocation();

    // The location now points at a copy, yet the recorded name still has to lead to this bundle,
    // for the stop and for the start after it.
    container.stopBundle(each.recordedAs);
    EXPECT_EQ(stateAt(location), "RESOLVED");
    container.startBundle(each.recordedAs);
    EXPECT_EQ(onlyBundleOf(context, "wd_versioned"), third) << "the same build came back, none beside it";
    EXPECT_EQ(stateAt(location), "ACTIVE");
    // A reload stops and starts the recorded bundles. The same id afterwards shows that it took up
    // the updated build and did not install the directory's file beside it.
    container.reload();
    EXPECT_EQ(onlyBundleOf(context, "wd_versioned"), third);
    EXPECT_EQ(stateAt(location), "ACTIVE");
    EXPECT_EQ(runningBuild(context), "v1");
    EXPECT_THAT(container.listManuallyLoadedServices(), ElementsAre("[" + iid + "]"));

    const ActionOutcome uninstalled = us_container::uninstallBundleById(container, third);
    EXPECT_TRUE(uninstalled.ok) << uninstalled.reason;
    EXPECT_EQ(onlyBundleOf(context, "wd_versioned"), -1);
    EXPECT_FALSE(std::filesystem::exists(location)) << "an uninstalled bundle's copy is removed";
  }
  EXPECT_THAT(log.matching("Unable to"), IsEmpty());
}

// An update that cannot install the new build is refused before the old build goes: it runs on,
// recorded as before.
TEST_F(ActionsTest, AnUpdateThatCannotLoadTheNewBuildLeavesTheOldOneRunning) {
  const std::string file = "libwd_versioned.so";
  ReplacedFile replaced(dir, file);
  replaced.put("wd_versioned_v1");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(file);
  const long id = onlyBundleOf(context, "wd_versioned");
  ASSERT_GE(id, 0);
  const auto records = container.listManuallyLoadedBundles();
  // The private copies go into this folder inside the bundle directory. The last case blocks its
  // path to make the copying fail.
  const std::filesystem::path copies = dir.path() / ".relay-watch";
  const std::filesystem::path aside = dir.path() / "aside";
  struct Case {
    const char* what;
    // make puts the obstacle in place just before the update and undo takes it away again, so that
    // the next case can put its file.
    std::function<void()> make;
    std::function<void()> undo;
    std::string reason;
  };
  // The lambdas capture locals of this test by reference, so the cases must not outlive it.
  const std::vector<Case> cases{
      {"its file is gone", [&] { std::filesystem::rename(replaced.path(), aside); },
       [&] { std::filesystem::rename(aside, replaced.path()); },
       file + " is gone; the bundle stays as it is"},
      {"its file is a folder",
       [&] {
         std::filesystem::rename(replaced.path(), aside);
         std::filesystem::create_directory(replaced.path());
       },
       [&] {
         // A file cannot be renamed onto a directory, so the empty folder has to go before the
         // real file comes back.
         std::filesystem::remove(replaced.path());
         std::filesystem::rename(aside, replaced.path());
       },
       file + " is not a regular file; the bundle stays as it is"},
      {"its file is no bundle now", [&] { replaced.put("tb_not_a_bundle"); }, [] {},
       file + " is a shared library without a bundle manifest now; the bundle stays as it is"},
      {"no private copy can be made",
       [&] {
         // A plain file takes the folder's place, so no directory can be made or used at that
         // path.
         std::filesystem::remove_all(copies);
         std::ofstream(copies) << "in the way";
       },
       [&] { std::filesystem::remove(copies); }, "no private copy can be made to load its build anew"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    // A different build lies ready in each case, so an update that went through by mistake would
    // show as "v2" below.
    replaced.put("wd_versioned_v2");
    each.make();
    const ActionOutcome outcome = us_container::updateBundleById(container, id);
    // Runs before the checks, so the directory is whole again whatever they find.
    each.undo();
    EXPECT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.reason, HasSubstr(each.reason));
    EXPECT_EQ(onlyBundleOf(context, "wd_versioned"), id);
    EXPECT_EQ(runningBuild(context), "v1");
    // Compared with the list taken before the first case, so a record lost or added in one case
    // also shows in those after it.
    EXPECT_EQ(container.listManuallyLoadedBundles(), records);
  }
}

struct FailedAction {
  const char* name;
  // Gets the context as well as the container, although the actions listed below need only the
  // container.
  std::function<ActionOutcome(MicroServicesContainer&, const cppmicroservices::BundleContext&)> act;
  // Matched as a substring, so an entry may leave out the part of the message that varies.
  std::string reason;
};

// GoogleTest finds this by argument lookup and prints the name in place of the object's bytes.
void PrintTo(const FailedAction& action, std::ostream* out) {
  *out << action.name;
}

class FailedActionTest : public ActionsTest, public ::testing::WithParamInterface<FailedAction> {};

// Each case gets the same directory: a bundle that throws in its start, a sound one and a FIFO.
// The container has started nothing when the action runs.
TEST_P(FailedActionTest, AnswersNotOkWithItsReason) {
  dir.add("fw_start_throws");
  dir.add("bl_alpha");
  // Opening a FIFO for reading blocks until a writer comes, and none does here. The action has to
  // look at the file type first, or the test would hang.
  ASSERT_EQ(::mkfifo((dir.path() / "libfifo.so").c_str(), 0600), 0);
  MicroServicesContainer container(context, dir.hostPath());
  const ActionOutcome outcome = GetParam().act(container, context);
  EXPECT_FALSE(outcome.ok);
  EXPECT_THAT(outcome.reason, HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FailedActionTest,
    ::testing::Values(FailedAction{"StartUnknownId",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::startBundleById(c, 9999);
                                   },
                                   "no bundle with id 9999"},
                      FailedAction{"StopUnknownId",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::stopBundleById(c, 9999);
                                   },
                                   "no bundle with id 9999"},
                      FailedAction{"RestartUnknownId",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::restartBundleById(c, -1);
                                   },
                                   "no bundle with id -1"},
                      FailedAction{"StopTheFramework",
                                   [](MicroServicesContainer& c, const auto&) {
                                     // Id 0 is the framework's own system bundle. It exists, so
                                     // the reason is not that of an unknown id but that this
                                     // container did not start it.
                                     return us_container::stopBundleById(c, 0);
                                   },
                                   "the bundle is not one this container started"},
                      FailedAction{"StartUnknownName",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::startBundleNamed(c, "libnothing.so");
                                   },
                                   "no file libnothing.so in the bundle directory"},
                      FailedAction{"StartOutsideTheDirectory",
                                   [](MicroServicesContainer& c, const auto&) {
                                     // The path leaves the bundle directory, and it is refused for
                                     // that and not because the file is missing, as the reason
                                     // shows.
                                     return us_container::startBundleNamed(c, "../x.so");
                                   },
                                   "../x.so is not a file of the bundle directory"},
                      FailedAction{"StartAFifo",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::startBundleNamed(c, "libfifo.so");
                                   },
                                   "libfifo.so is not a regular file"},
                      FailedAction{"StartABundleThatThrows",
                                   [](MicroServicesContainer& c, const auto&) {
                                     // The expected text ends at the colon, so whatever follows it
                                     // in the reason is not compared.
                                     return us_container::startBundleNamed(c, "libfw_start_throws.so");
                                   },
                                   "the bundle threw in its start: "},
                      FailedAction{"LoadUnknownName",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::loadServiceNamed(c, "nothing");
                                   },
                                   "no service matches nothing"},
                      FailedAction{"LoadABadFilter",
                                   [](MicroServicesContainer& c, const auto&) {
                                     // A name that opens with a parenthesis reads as an LDAP
                                     // filter. This one is never closed, so it fails as a
                                     // malformed filter and not as a name without a match.
                                     return us_container::loadServiceNamed(c, "(broken");
                                   },
                                   "cannot load (broken: "},
                      FailedAction{"UnloadUnknownName",
                                   [](MicroServicesContainer& c, const auto&) {
                                     return us_container::unloadServiceNamed(c, "nothing");
                                   },
                                   "no services are held under nothing"}),
    [](const ::testing::TestParamInfo<FailedAction>& param) { return std::string(param.param.name); });

} // namespace
} // namespace relay::test
