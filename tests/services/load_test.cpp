/*
 * Checks what a container holds, lists and logs after loading services by interface name or by
 * filter. The provider runs before each test body, and a test then builds its own container on the
 * shared framework context. Results are read from three sides: the framework's record of which
 * services the container uses, the container's own list of held entries, and the names taken from
 * the log. The framework side shows whether a service is in use at all, while the list counts an
 * entry per name, so the two can differ in size.
 */
#include "services_fixture.h"

#include <test_interfaces/sv_services.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/ServiceInterface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Registered by a test itself, so that a matching service can appear after the container has
// already loaded that interface.
struct LateAlpha final : test_interfaces::SvAlpha {};

class LoadServiceTest : public ServicesTest {
protected:
  // The provider starts from the outside directory, so its services exist before any load and do
  // not depend on the container starting a bundle.
  void SetUp() override {
    ServicesTest::SetUp();
    startOutside("sv_provider");
  }

  // Gives the text that the container's list shows for an entry, so expected lists can be built
  // from tags.
  std::string objectclassOf(const std::string& tag) {
    return tagged(tag).GetProperty("objectclass").ToString();
  }
};

TEST_F(LoadServiceTest, InterfaceNameHoldsEveryServiceRegisteredUnderIt) {
  MicroServicesContainer container(context, dir.hostPath());

  container.loadService(nameOf<test_interfaces::SvAlpha>());

  EXPECT_THAT(heldAmong(providerTags), ElementsAre("a1", "a2", "ab"));
  // Both sides are sorted because the order of the listed entries is not part of this check.
  EXPECT_EQ(sorted(container.listManuallyLoadedServices()),
            sorted({objectclassOf("a1"), objectclassOf("a2"), objectclassOf("ab")}));
  EXPECT_THAT(loadedNames(), ElementsAre(nameOf<test_interfaces::SvAlpha>()));

  container.loadService(nameOf<test_interfaces::SvBeta>());
  // The service "ab" is offered under both interfaces, so it gets a second entry: three under
  // SvAlpha plus one under SvBeta make 4.
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 4U);
  EXPECT_THAT(loadedNames(),
              ElementsAre(nameOf<test_interfaces::SvAlpha>(), nameOf<test_interfaces::SvBeta>()));
}

TEST_F(LoadServiceTest, FilterHoldsTheServicesItMatches) {
  MicroServicesContainer container(context, dir.hostPath());

  container.loadService("(|(tag=a2)(tag=g))");

  EXPECT_THAT(heldAmong(providerTags), ElementsAre("a2", "g"));
  EXPECT_THAT(loadedNames(), ElementsAre("(|(tag=a2)(tag=g))"));

  container.unloadService("(|(tag=a2)(tag=g))");
  EXPECT_THAT(heldAmong(providerTags), IsEmpty());
}

TEST_F(LoadServiceTest, EmptyNameHoldsEveryServiceOfTheFramework) {
  MicroServicesContainer container(context, dir.hostPath());

  container.loadService("");

  EXPECT_THAT(heldAmong(providerTags), ElementsAre("a1", "a2", "ab", "g"));
  // Compared with the framework's own count, not with 4, because services other than the
  // provider's may be registered too.
  EXPECT_EQ(container.listManuallyLoadedServices().size(), context.GetServiceReferences("").size());
  EXPECT_THAT(loadedNames(), ElementsAre(""));

  container.unloadService("");
  EXPECT_THAT(heldAmong(providerTags), IsEmpty());
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
}

TEST_F(LoadServiceTest, LoadingAgainHoldsOnlyWhatAppearedInBetween) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto alpha = nameOf<test_interfaces::SvAlpha>();

  container.loadService(alpha);
  // Nothing new matches, so this adds neither an entry nor a log record.
  container.loadService(alpha);
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 3U);
  EXPECT_THAT(loadedNames(), ElementsAre(alpha));

  auto late = context.RegisterService<test_interfaces::SvAlpha>(
      std::make_shared<LateAlpha>(), {{"tag", cppmicroservices::Any(std::string("late"))}});
  container.loadService(alpha);
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 4U);
  EXPECT_TRUE(holdsTagged("late"));
  // A record is written only when a load adds something: the first load and the one after "late"
  // appeared.
  EXPECT_THAT(loadedNames(), ElementsAre(alpha, alpha));

  container.loadService(alpha);
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 4U);
  EXPECT_THAT(loadedNames(), ElementsAre(alpha, alpha));

  // One name, so one unload gives back everything held under it, the late one included.
  container.unloadService(alpha);
  EXPECT_THAT(heldAmong({"a1", "a2", "ab", "late"}), IsEmpty());
  // Must come after the check above, which looks "late" up by its tag and needs it still
  // registered.
  late.Unregister();
}

TEST_F(LoadServiceTest, SameServiceUnderTwoNamesIsHeldOncePerName) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto gamma = nameOf<test_interfaces::SvGamma>();
  // A second name for the same service: a filter on its id instead of its interface.
  const auto byId = idFilter("g");

  container.loadService(gamma);
  container.loadService(byId);

  EXPECT_THAT(container.listManuallyLoadedServices(), ElementsAre(objectclassOf("g"), objectclassOf("g")));
  EXPECT_THAT(loadedNames(), ElementsAre(gamma, byId));

  container.unloadService(gamma);
  EXPECT_TRUE(holdsTagged("g")) << "still held under " << byId;
  EXPECT_EQ(container.listManuallyLoadedServices().size(), 1U);

  container.unloadService(byId);
  EXPECT_FALSE(holdsTagged("g"));
  EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
}

// Only a name that begins with "(" is a filter; anything else is an interface name, however
// much it looks like a filter.
TEST_F(LoadServiceTest, NamesThatSelectNothingChangeNothing) {
  MicroServicesContainer container(context, dir.hostPath());
  // The name " (bad" would be malformed as a filter, but its leading space makes it an interface
  // name, so it must not throw.
  for (const std::string name :
       {"test_interfaces::SvNothing", "(tag=nothing)", " (tag=a1)", " (bad", "tag=a1"}) {
    SCOPED_TRACE(name);

    container.loadService(name);

    EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
    EXPECT_THAT(heldAmong(providerTags), IsEmpty());
  }
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(LoadServiceTest, InvalidFilterReachesTheCallerAndChangesNothing) {
  MicroServicesContainer container(context, dir.hostPath());
  container.loadService(nameOf<test_interfaces::SvGamma>());
  // Drops the record of the load above, so the later check sees only what the failing call logs.
  log.clear();

  EXPECT_THROW(container.loadService("(bad"), std::invalid_argument);

  EXPECT_THAT(container.listManuallyLoadedServices(), ElementsAre(objectclassOf("g")));
  EXPECT_THAT(log.records(), IsEmpty());
  // "(bad" was not recorded as a name: unloading everything releases exactly what was held.
  container.unloadAllServices();
  EXPECT_THAT(heldAmong(providerTags), IsEmpty());
}

TEST_F(LoadServiceTest, ListLoadsInOrderAndStopsAtAnInvalidFilter) {
  MicroServicesContainer container(context, dir.hostPath());
  const auto beta = nameOf<test_interfaces::SvBeta>();
  const auto gamma = nameOf<test_interfaces::SvGamma>();

  // The repeated name finds its service already held, so only two records result. Held tags come
  // back in providerTags order, hence "a1" before "g".
  container.loadServices(std::vector<std::string>{gamma, "(tag=a1)", gamma});
  EXPECT_THAT(loadedNames(), ElementsAre(gamma, "(tag=a1)"));
  EXPECT_THAT(heldAmong(providerTags), ElementsAre("a1", "g"));

  // The names before the invalid filter stay loaded and those after it are not reached: "ab" is
  // now held through SvBeta, "a2" is not. The log was not cleared, so the earlier two names are
  // still listed.
  EXPECT_THROW(container.loadServices(std::vector<std::string>{beta, "(bad", "(tag=a2)"}),
               std::invalid_argument);
  EXPECT_THAT(loadedNames(), ElementsAre(gamma, "(tag=a1)", beta));
  EXPECT_THAT(heldAmong(providerTags), ElementsAre("a1", "ab", "g"));
}

} // namespace
} // namespace relay::test
