/*
 * Asks the framework itself about bundles and services, so that tests can hold the container's
 * account against an independent one.
 */
#include "support/framework_queries.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/Constants.h>

#include <algorithm>

namespace relay::test {

cppmicroservices::Bundle bundleAt(const cppmicroservices::BundleContext& context,
                                  const std::string& location) {
  const auto bundles = context.GetBundles(location);
  // An EXPECT, since GoogleTest's ASSERT macros work only in functions that return void.
  EXPECT_LE(bundles.size(), 1U) << location;
  return bundles.empty() ? cppmicroservices::Bundle() : bundles.front();
}

std::vector<cppmicroservices::Bundle> bundlesNamed(const cppmicroservices::BundleContext& context,
                                                   const std::string& symbolicName) {
  // Several bundles can share a symbolic name, for instance in different versions, hence a list.
  std::vector<cppmicroservices::Bundle> found;
  for (const auto& bundle : context.GetBundles()) {
    if (bundle.GetSymbolicName() == symbolicName) {
      found.push_back(bundle);
    }
  }
  return found;
}

std::vector<cppmicroservices::ServiceReferenceU>
heldByContainer(const cppmicroservices::BundleContext& context) {
  return context.GetBundle().GetServicesInUse();
}

bool heldByContainer(const cppmicroservices::BundleContext& context,
                     const cppmicroservices::ServiceReferenceU& reference) {
  const auto users = reference.GetUsingBundles();
  return std::find(users.begin(), users.end(), context.GetBundle()) != users.end();
}

std::string serviceIdText(const cppmicroservices::ServiceReferenceU& reference) {
  return std::to_string(
      cppmicroservices::any_cast<long>(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID)));
}

std::string serviceIdFilter(const cppmicroservices::ServiceReferenceU& reference) {
  // A service with id 42 gives "(service.id=42)".
  return "(service.id=" + serviceIdText(reference) + ")";
}

// Works on its own copy, so the caller's list keeps its order. Useful for comparing lists whose
// order does not matter.
std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

} // namespace relay::test
