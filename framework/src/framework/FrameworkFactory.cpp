/*
 * Creates a separate framework instance on each call, with its system bundle in place but not yet
 * initialised, and returns that bundle as a Framework.
 */
#include "bundle/bundle_private.h"
#include "core/core_bundle_context.h"

#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkFactory.h>

namespace cppmicroservices {

Framework FrameworkFactory::NewFramework(const FrameworkConfiguration&, std::ostream*) {
  return NewFramework();
}

Framework FrameworkFactory::NewFramework() {
  const auto core = CoreBundleContext::create();
  return Framework(MakeBundle(core->systemBundle()));
}

} // namespace cppmicroservices
