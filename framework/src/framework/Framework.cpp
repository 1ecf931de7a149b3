/*
 * Gives the system bundle's handle its framework calls: each finds the core through the bundle
 * record and forwards to it. Construction from a Bundle accepts only a record with id 0.
 */
#include "bundle/bundle_private.h"
#include "core/core_bundle_context.h"

#include <cppmicroservices/Constants.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>

#include <stdexcept>

namespace cppmicroservices {

namespace {

// The returned pointer keeps the core alive for the whole call, even if its last other owner lets
// go meanwhile.
std::shared_ptr<CoreBundleContext> frameworkCore(const std::shared_ptr<BundlePrivate>& d) {
  if (!d) {
    throw std::invalid_argument("invalid framework");
  }
  auto core = d->core.lock();
  if (!core) {
    throw std::runtime_error("The framework no longer exists");
  }
  return core;
}

} // namespace

Framework::Framework(Bundle b) : Bundle(std::move(b)) {
  // Must come before the id check, which reads through the pointer.
  if (!d) {
    throw std::invalid_argument("invalid bundle");
  }
  if (d->id != 0) {
    throw std::logic_error("Not a framework bundle");
  }
}

Framework::Framework(const Framework& fw) = default;
Framework::Framework(Framework&& fw) noexcept = default;
Framework& Framework::operator=(const Framework& fw) = default;
Framework& Framework::operator=(Framework&& fw) noexcept = default;

void Framework::Init() {
  frameworkCore(d)->initFramework();
}

FrameworkEvent Framework::WaitForStop(const std::chrono::milliseconds& timeout) {
  return frameworkCore(d)->waitForStop(timeout);
}

} // namespace cppmicroservices
