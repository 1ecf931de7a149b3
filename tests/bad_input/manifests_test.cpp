#include "bad_input_fixture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/log.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using bedrock::log::severity::trace;
using bedrock::log::severity::warning;
using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;

struct NameCase {
  const char* bundle;
  std::optional<std::string> recordedAs; // none: the manifest has no usable "ax.component.name"
};

// "ax.component.name" of a wrong kind is recorded as its text; without one (a null member is
// dropped like an absent one, a text "ax" has no members), the all and filtered starts throw.
const std::vector<NameCase> nameCases{
    {"bi_name_number", "42"},     {"bi_name_list", "[a,b]"}, {"bi_name_map", "{first : x}"},
    {"bi_name_bool", "1"},        {"bi_name_empty", ""},     {"bi_name_null", std::nullopt},
    {"bi_ax_text", std::nullopt},
};

TEST_F(BadInputTest, AComponentNameOfAWrongKindIsRecordedAsItsTextOrEndsTheStart) {
  for (const auto& hostile : nameCases) {
    SCOPED_TRACE(hostile.bundle);
    BundleDir only;
    const std::string location = only.add(hostile.bundle);
    for (const bool filtered : {false, true}) {
      SCOPED_TRACE(filtered ? "startBundles(table)" : "startAllBundles");
      MicroServicesContainer container(context, only.hostPath());
      const auto start = [&] {
        if (filtered) {
          container.startBundles(FilterTable{{"os", {"linux", false}}});
        } else {
          container.startAllBundles();
        }
      };
      if (hostile.recordedAs) {
        ASSERT_NO_THROW(start());
        EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{location});
        EXPECT_EQ(installed(hostile.bundle).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
        // The component name is the registry's key: stopping by it stops the bundle.
        container.stopBundle(*hostile.recordedAs);
        if (hostile.recordedAs->empty()) {
          // An empty name is one that stopBundle ignores, so the container cannot stop this
          // bundle by its name, and unload leaves it running: the host stops it.
          EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{location});
          container.unload();
          EXPECT_EQ(installed(hostile.bundle).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
          installed(hostile.bundle).Stop();
        } else {
          EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
          EXPECT_EQ(installed(hostile.bundle).GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
        }
      } else {
        EXPECT_THROW(start(), std::exception);
        EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
        // The start of all bundles starts a bundle before it reads the name; the filtered start
        // reads the name first.
        EXPECT_EQ(installed(hostile.bundle).GetState() == cppmicroservices::Bundle::STATE_ACTIVE, !filtered);
        installed(hostile.bundle).Stop();
      }
    }
    installed(hostile.bundle).Uninstall();
  }
}

struct FiltersCase {
  const char* bundle;
  std::size_t warnings;      // level-256 lines, each beginning with the component name
  bool startsWhenRequired;   // against {os: linux, required}
  bool startsWhenNoneNeeded; // against an empty table
};

// What a manifest's "ax.relayFilters" reaches the filter with, judged under the bundle's name: a
// list of a wrong kind, elements of a wrong kind, a huge list. The filter's own tests judge every
// kind of list.
const std::vector<FiltersCase> filtersCases{
    {"bi_filters_text", 1, false, true},
    {"bi_filters_non_maps", 4, false, false},
    {"bi_filters_huge", 0, true, true},
};

TEST_F(BadInputTest, AFilterListOfAWrongKindIsReportedAndJudgedAsTheRulesSay) {
  for (const auto& hostile : filtersCases) {
    SCOPED_TRACE(hostile.bundle);
    BundleDir only;
    const std::string location = only.add(hostile.bundle);
    for (const auto& [table, starts] :
         {std::pair{FilterTable{{"os", {"linux", true}}}, hostile.startsWhenRequired},
          std::pair{FilterTable{}, hostile.startsWhenNoneNeeded}}) {
      SCOPED_TRACE(table.empty() ? "empty table" : "required os");
      log.clear();
      MicroServicesContainer container(context, only.hostPath());
      ASSERT_NO_THROW(container.startBundles(table));
      const auto warnings = logged(warning, "");
      EXPECT_EQ(warnings.size(), hostile.warnings);
      for (const auto& line : warnings) {
        EXPECT_EQ(line.message.rfind(std::string(hostile.bundle) + ": ", 0), 0U) << line.message;
      }
      EXPECT_EQ(container.listManuallyLoadedBundles(), starts ? Texts{location} : Texts{});
      EXPECT_EQ(logged(trace, "Skipping bundle due to filtering: " + std::string(hostile.bundle)).size(),
                starts ? 0U : 1U);
      container.unload();
      EXPECT_NE(installed(hostile.bundle).GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
    }
    installed(hostile.bundle).Uninstall();
  }
}

} // namespace
} // namespace relay::test
