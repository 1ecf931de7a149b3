/*
 * Looks up the context of the bundle this code is built into.
 */
#include "own_context.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/GetBundleContext.h>

std::string ownBundleName() {
  const auto context = cppmicroservices::GetBundleContext();
  return context ? context.GetBundle().GetSymbolicName() : std::string();
}
