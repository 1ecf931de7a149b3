#pragma once

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relay::test {

/// The bundle installed from `location`; an invalid handle when there is none. Fails the test
/// when the framework has more than one bundle there.
cppmicroservices::Bundle bundleAt(const cppmicroservices::BundleContext& context,
                                  const std::string& location);

/// The installed bundles whose symbolic name is `symbolicName`, in the framework's order.
std::vector<cppmicroservices::Bundle> bundlesNamed(const cppmicroservices::BundleContext& context,
                                                   const std::string& symbolicName);

/// The services that the framework counts as used by the bundle of `context`. The container works
/// through the context it is given, so with the framework's own context these are what the
/// container holds, as long as the test obtains nothing through that context itself.
std::vector<cppmicroservices::ServiceReferenceU>
heldByContainer(const cppmicroservices::BundleContext& context);

/// Whether the framework counts the bundle of `context` among the users of `reference`.
bool heldByContainer(const cppmicroservices::BundleContext& context,
                     const cppmicroservices::ServiceReferenceU& reference);

/// The service's id in decimal, read as the long the framework stores.
std::string serviceIdText(const cppmicroservices::ServiceReferenceU& reference);

/// The filter that matches the service by its id, as the container writes it: "(service.id=<id>)".
std::string serviceIdFilter(const cppmicroservices::ServiceReferenceU& reference);

std::vector<std::string> sorted(std::vector<std::string> texts);

/// The one item of `items`; fails the test, naming `what`, when there is not exactly one, and
/// gives an empty item then.
template <class Item> Item onlyOne(const std::vector<Item>& items, const std::string& what) {
  EXPECT_EQ(items.size(), 1U) << what;
  return items.empty() ? Item() : items.front();
}

} // namespace relay::test
