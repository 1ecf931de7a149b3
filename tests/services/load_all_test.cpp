/*
 * Checks which services the container holds after loading everything it can, either without
 * conditions or through a table of startup filters. Each test starts bundles through the
 * container, and in some cases others outside it, clears the log and then loads. The result is
 * read from several sides: the tags held, the names loaded and the log records. Tags stand for
 * services throughout and are turned into ids or id filters when needed, because ids are known
 * only at run time. Further cases cover a container with no started bundles, a stopped framework
 * and services that vanish during the load.
 */
#include "services_fixture.h"

#include <bedrock/log.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/FrameworkEvent.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using bedrock::log::severity::trace;
using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// sv_startup: a filter list for linux, one for windows, an "ax" map without a list, a list that
// cannot be judged, an "ax" that is no map, and no "ax" at all.
const std::vector<std::string> startupTags = {"linux", "windows", "unlisted", "broken", "text", "bare"};

class LoadAllServicesTest : public ServicesTest {
protected:
  // Keeps the order of the tags. The tagged services must already be registered, as their ids go
  // into the filters.
  std::vector<std::string> idFilters(const std::vector<std::string>& tags) {
    std::vector<std::string> filters;
    for (const auto& tag : tags) {
      filters.push_back(idFilter(tag));
    }
    return filters;
  }
};

TEST_F(LoadAllServicesTest, HoldsTheStartedBundlesServicesUnderTheirIdFilters) {
  dir.add("sv_provider");
  dir.add("sv_startup");
  // Started without the container, so its service must stay out of the load although the same
  // context can see it.
  startOutside("sv_outsider");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  // Drops the records of the start, so that the checks below see only what the load wrote.
  log.clear();

  container.loadAllServices();

  std::vector<std::string> all = providerTags;
  all.insert(all.end(), startupTags.begin(), startupTags.end());
  // The tags held come back in the order asked for, so the whole list can be compared at once.
  EXPECT_EQ(heldAmong(all), all);
  EXPECT_FALSE(holdsTagged("outsider"));
  EXPECT_EQ(container.listManuallyLoadedServices().size(), all.size());
  EXPECT_THAT(loadedNames(), UnorderedElementsAreArray(idFilters(all)));
  EXPECT_THAT(log.matching("Skipping service: "), IsEmpty());

  container.loadAllServices();
  EXPECT_EQ(loadedNames().size(), all.size()) << "nothing new the second time";

  // Each service is held under its own id filter, and only under that exact text.
  container.unloadService("(service.id=0" + idOf("ab") + ")");
  // With id 57, the call above passed "(service.id=057)": the same number but a different text, so
  // no hold was given back.
  EXPECT_TRUE(holdsTagged("ab"));
  container.unloadService(idFilter("ab"));
  EXPECT_FALSE(holdsTagged("ab"));
  EXPECT_TRUE(holdsTagged("a1"));
  EXPECT_EQ(container.listManuallyLoadedServices().size(), all.size() - 1);
}

// Services of a bundle that the container did not start are not its to load, and finding none
// leaves no log record in either form.
TEST_F(LoadAllServicesTest, NothingWithoutStartedBundles) {
  startOutside("sv_provider");
  MicroServicesContainer container(context, dir.hostPath());

  container.loadAllServices();
  container.loadServices(FilterTable{});

  EXPECT_THAT(heldAmong(providerTags), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(LoadAllServicesTest, NothingOnceTheContextIsNoLongerValid) {
  dir.add("sv_provider");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  framework.Stop();
  // Stop only begins the shutdown, so the test waits, for at most 30 seconds, until the framework
  // is down. The assertion after it makes sure the context really is invalid before the loads run.
  framework.WaitForStop(std::chrono::seconds(30));
  ASSERT_FALSE(context);
  log.clear();

  EXPECT_NO_THROW(container.loadAllServices());
  EXPECT_NO_THROW(container.loadServices(FilterTable{{"os", {"linux", false}}}));

  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

struct FilteredCase {
  std::string label;
  // Maps a filter name to the wanted value and a flag that says whether a service must state that
  // filter: {"os", {"linux", true}} also rejects a service that lists no filters.
  FilterTable table;
  std::vector<std::string> loaded;  // in startupTags order
  std::vector<std::string> skipped; // in startupTags order
};

// GoogleTest finds this by its name and argument type and prints the label in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const FilteredCase& filteredCase, std::ostream* out) {
  *out << filteredCase.label;
}

class FilteredLoadTest : public LoadAllServicesTest, public ::testing::WithParamInterface<FilteredCase> {};

TEST_P(FilteredLoadTest, LoadsTheServicesWhoseStartupFiltersPass) {
  const auto& expected = GetParam();
  dir.add("sv_startup");
  startOutside("sv_outsider");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  log.clear();

  container.loadServices(expected.table);

  EXPECT_EQ(heldAmong(startupTags), expected.loaded);
  EXPECT_FALSE(holdsTagged("outsider"));
  EXPECT_THAT(loadedNames(), UnorderedElementsAreArray(idFilters(expected.loaded)));

  std::vector<std::string> skipLines;
  for (const auto& record : log.matching("Skipping service: ")) {
    // A skip is an ordinary outcome, so it is logged at trace level and not as a warning.
    EXPECT_EQ(record.severity, trace) << record;
    skipLines.push_back(record.message);
  }
  std::vector<std::string> expectedSkipLines;
  for (const auto& tag : expected.skipped) {
    expectedSkipLines.push_back("Skipping service: " + idOf(tag));
  }
  EXPECT_THAT(skipLines, UnorderedElementsAreArray(expectedSkipLines));

  // The filters are judged under the service id; services without an "ax" map are not judged.
  const auto records = log.records();
  for (const auto& tag : startupTags) {
    // For id 57 the prefix is "57: ", and a record counts when its message starts with it. The
    // separator keeps id 5 from matching the records of 57.
    const auto prefix = idOf(tag) + ": ";
    const auto judged = std::any_of(records.begin(), records.end(), [&](const LogRecord& record) {
      return record.message.compare(0, prefix.size(), prefix) == 0;
    });
    // This holds for the empty table too: the four services with an "ax" map are judged even when
    // there is nothing to compare.
    EXPECT_EQ(judged, tag != "text" && tag != "bare") << tag;
  }
}

// With "linux" wanted, "windows" fails on its value in both cases, while "unlisted" fails only
// when the filter is required. "broken" is judged and still loaded, and "text" and "bare" pass
// unjudged, so these three are loaded under each table.
INSTANTIATE_TEST_SUITE_P(
    Tables, FilteredLoadTest,
    ::testing::Values(
        FilteredCase{"EmptyTable", {}, {"linux", "windows", "unlisted", "broken", "text", "bare"}, {}},
        FilteredCase{"OsLinuxOptional",
                     {{"os", {"linux", false}}},
                     {"linux", "unlisted", "broken", "text", "bare"},
                     {"windows"}},
        FilteredCase{"OsLinuxRequired",
                     {{"os", {"linux", true}}},
                     {"linux", "broken", "text", "bare"},
                     {"windows", "unlisted"}},
        FilteredCase{"OsWindowsRequired",
                     {{"os", {"windows", true}}},
                     {"windows", "broken", "text", "bare"},
                     {"linux", "unlisted"}}),
    [](const ::testing::TestParamInfo<FilteredCase>& param) { return param.param.label; });

// sv_vanishing's two services each unregister the other when first obtained, so the second one
// collected is gone by the time it would be held.
class VanishedServiceTest : public LoadAllServicesTest,
                            public ::testing::WithParamInterface<ContainerCall> {};

// Obtaining the first service unregisters the second while the load is still working through what
// it collected. The load must neither throw nor count the lost one.
TEST_P(VanishedServiceTest, ServiceGoneSinceCollectionIsPassedOver) {
  dir.add("sv_vanishing");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  log.clear();

  ASSERT_NO_THROW(GetParam().call(container));

  // Which of the two survives depends on the order of collection, so the filter accepts either tag
  // and the checks below use whichever is left.
  const auto remaining = context.GetServiceReferences("", "(|(tag=left)(tag=right))");
  ASSERT_EQ(remaining.size(), 1U);
  EXPECT_TRUE(heldByContainer(context, remaining.front()));
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 1U);
  EXPECT_EQ(loadedNames().size(), 1U);
}

// Both load forms run through the same test, as each has to cope with a service that disappears
// between collecting and holding.
INSTANTIATE_TEST_SUITE_P(
    Forms, VanishedServiceTest,
    ::testing::Values(
        ContainerCall{"loadAllServices", [](MicroServicesContainer& c) { c.loadAllServices(); }},
        ContainerCall{"filtered", [](MicroServicesContainer& c) { c.loadServices(FilterTable{}); }}),
    callName);

} // namespace
} // namespace relay::test
