#include "bad_input_fixture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;

constexpr int refused = -1;

struct FilterCase {
  const char* label;
  std::string filter;
  int held; // services held afterwards, or `refused`: the framework throws std::invalid_argument
};

// (!(!(... filter ...))) with `depth` levels of negation around `inner`.
std::string negated(std::size_t depth, const std::string& inner) {
  std::string text;
  text.reserve(depth * 3 + inner.size());
  for (std::size_t level = 0; level < depth; ++level) {
    text += "(!";
  }
  text += inner;
  text.append(depth, ')');
  return text;
}

const std::vector<FilterCase>& filterCases() {
  static const std::vector<FilterCase> cases{
      // The framework's own tests judge filter syntax; two refusals show what the container does
      // with one.
      {"an opening parenthesis alone", "(", refused},
      {"text after the filter", "(objectclass=bi::Target)x", refused},
      {"a matching filter", "(objectclass=bi::Target)", 1},
      {"present", "(objectclass=*)", 1},
      {"a service id past every integer", "(service.id=99999999999999999999)", 0},
      {"a negative service id", "(service.id=-1)", 0},
      {"a megabyte long value", "(objectclass=" + std::string(1 << 20, 'x') + ")", 0},
      {"invalid UTF-8 in the value", "(objectclass=\xff\xfe)", 0},
      {"invalid UTF-8 in the attribute", "(\xff=bi::Target)", 0},
      {"a control character in the value", "(objectclass=bi::Target\n)", 0},
      {"nested two hundred deep", negated(200, "(objectclass=bi::Target)"), 1},
      // The container refuses nesting past 256 levels before a framework's parser recurses on.
      {"nested as deep as the limit", negated(256, "(objectclass=bi::Target)"), 1},
      {"nested past the limit", negated(257, "(objectclass=bi::Target)"), refused},
      {"nested past the limit in a conjunction",
       "(&(objectclass=*)" + negated(257, "(objectclass=bi::Target)") + ")", refused},
      {"nested fifty thousand deep", negated(50000, "(objectclass=bi::Target)"), refused},
      {"a thousand alternatives",
       "(|" +
           [] {
             std::string alternatives;
             for (int i = 0; i < 1000; ++i) {
               alternatives += "(objectclass=no" + std::to_string(i) + ")";
             }
             return alternatives;
           }() +
           "(objectclass=bi::Target))",
       1},
  };
  return cases;
}

// A name that begins with "(" is an LDAP filter: one the framework refuses leaves the call as
// std::invalid_argument with the registries untouched; a strange but valid one holds what it
// matches. Unloading by any such text does nothing.
TEST_F(BadInputTest, HostileFiltersAreRefusedByTheFrameworkOrMatchWhatTheySay) {
  dir.add("bi_target");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle("bi_target");
  for (const auto& hostile : filterCases()) {
    SCOPED_TRACE(hostile.label);
    log.clear();
    if (hostile.held == refused) {
      EXPECT_THROW(container.loadService(hostile.filter), std::invalid_argument);
      EXPECT_THROW(container.loadServices(Texts{hostile.filter}), std::invalid_argument);
      EXPECT_EQ(log.records(), std::vector<LogRecord>{});
    } else {
      ASSERT_NO_THROW(container.loadService(hostile.filter));
    }
    const std::size_t held = hostile.held == refused ? 0 : static_cast<std::size_t>(hostile.held);
    EXPECT_EQ(container.listManuallyLoadedServices().size(), held);
    EXPECT_EQ(heldByContainer(context).size(), held);

    container.unloadService(hostile.filter + " ");
    EXPECT_EQ(heldByContainer(context).size(), held);
    container.unloadAllServices();
    EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
    EXPECT_TRUE(heldByContainer(context).empty());
  }
}

} // namespace
} // namespace relay::test
