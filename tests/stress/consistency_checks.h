#pragma once

#include "stress_operations.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relay::test {

// The checks after a run, each adding a test failure for every inconsistency it finds. The
// container must work through `context`, the framework's own context, through which the test
// obtains nothing itself.

/// Whether the framework's two views of use agree: each bundle's services in use, and each
/// service's using bundles.
::testing::AssertionResult useTrackingAgrees(cppmicroservices::BundleContext context);

/// Every location the container records is installed (or is the empty location).
void expectRecordedBundlesInstalled(relay::us_container::MicroServicesContainer& container,
                                    const cppmicroservices::BundleContext& context);

/// Every hold is found again by a name that `shared` remembers, and unloading by those names
/// leaves the container holding nothing. Unloads everything.
void expectEveryHoldFoundByName(const Shared& shared);

/// The container works as a new one would: with nothing changing behind its back, every hold is
/// found again by a remembered name, and unload empties it and stops the bundles at `locations`.
void expectWorksAsNew(relay::us_container::MicroServicesContainer& container,
                      const cppmicroservices::BundleContext& context,
                      const std::vector<std::string>& locations);

} // namespace relay::test
