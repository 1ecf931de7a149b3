/*
 * Checks, once a stress run is over, that the container's records and the framework's own
 * bookkeeping agree. One check compares the framework's two views of service use, others compare
 * recorded bundles and held services with what the framework reports, and the last puts the
 * container through two full load and unload rounds. They use several separate queries, so they
 * give a meaningful answer only while no other thread changes bundles or services.
 */
#include "consistency_checks.h"

#include "support/framework_queries.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceReference.h>

#include <algorithm>

namespace relay::test {

namespace {

using Texts = std::vector<std::string>;

} // namespace

::testing::AssertionResult useTrackingAgrees(cppmicroservices::BundleContext context) {
  // Use is checked in both directions, because each loop finds only entries missing from the other
  // side: this one starts from the bundles, the next from the services. The first mismatch ends
  // the check.
  for (const auto& bundle : context.GetBundles()) {
    for (const auto& reference : bundle.GetServicesInUse()) {
      const auto users = reference.GetUsingBundles();
      if (std::find(users.begin(), users.end(), bundle) == users.end()) {
        return ::testing::AssertionFailure()
               << bundle.GetSymbolicName() << " uses a service that does not list it";
      }
    }
  }
  // Two empty strings restrict neither the interface nor the properties, so this covers every
  // registered service.
  for (const auto& reference : context.GetServiceReferences(std::string(), std::string())) {
    for (const auto& user : reference.GetUsingBundles()) {
      const auto used = user.GetServicesInUse();
      if (std::find(used.begin(), used.end(), reference) == used.end()) {
        return ::testing::AssertionFailure()
               << "a service lists " << user.GetSymbolicName() << " as a user, which does not list it";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void expectRecordedBundlesInstalled(relay::us_container::MicroServicesContainer& container,
                                    const cppmicroservices::BundleContext& context) {
  for (const auto& location : container.listManuallyLoadedBundles()) {
    EXPECT_TRUE(location.empty() || !context.GetBundles(location).empty())
        << location << " is recorded but not installed";
  }
}

void expectEveryHoldFoundByName(const Shared& shared) {
  auto& container = shared.container;
  // A hold may have been taken under a name that a load remembered, or under the name of a load
  // that an exception interrupted; a reload that was interrupted may have been loading any
  // remembered name. What the framework still counts as used by the container after that is a
  // registration that the container holds without a record of it.
  container.unloadAllServices();
  container.unloadServices(Texts(shared.interruptedNames.begin(), shared.interruptedNames.end()));
  if (!shared.reloadInterrupted) {
    EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
  }
  // Call::serviceName adds every name it hands out, including those for unloads and those of
  // interrupted loads, so this set is the widest one and must leave nothing listed, even after an
  // interrupted reload.
  container.unloadServices(Texts(shared.loadNames.begin(), shared.loadNames.end()));
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
  for (const auto& reference : heldByContainer(shared.context)) {
    ADD_FAILURE() << "service " << serviceIdText(reference) << " "
                  << reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS).ToString()
                  << " is used but not held";
  }
}

void expectWorksAsNew(relay::us_container::MicroServicesContainer& container,
                      const cppmicroservices::BundleContext& context, const Texts& locations) {
  const auto loadEverything = [&container] {
    container.startAllBundles();
    container.loadAllServices();
    container.loadService("st::Plain");
    container.loadService("");
  };
  loadEverything();
  // Makes sure that something is held; otherwise the check for emptiness after the unload would
  // pass without proving anything.
  EXPECT_FALSE(heldByContainer(context).empty());
  container.unloadAllServices();
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
  EXPECT_TRUE(heldByContainer(context).empty());
  // The first round was emptied by unloadAllServices, so everything is loaded again to give unload
  // something to release and bundles to stop.
  loadEverything();
  container.unload();
  EXPECT_EQ(container.listManuallyLoadedServices(), Texts{});
  EXPECT_TRUE(heldByContainer(context).empty());
  for (const auto& location : container.listManuallyLoadedBundles()) {
    EXPECT_EQ(location, "") << "a recorded bundle did not stop";
  }
  for (const auto& location : locations) {
    // Asks the framework for the state instead of relying on the container's records. A location
    // with no installed bundle simply adds no check.
    for (const auto& bundle : context.GetBundles(location)) {
      EXPECT_NE(bundle.GetState(), cppmicroservices::Bundle::STATE_ACTIVE) << location << " is still active";
    }
  }
}

} // namespace relay::test
