#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_lock.h"
#include "core/container_state.h"

#include <mutex>

namespace relay::us_container::detail {

/// What the library's subsystems beside the public methods reach of a container: its serial path, its
/// context, its directory and the owner of its state, through which alone the registries change.
struct ContainerAccess {
  /// The serial path; a const container's too, since reading a still picture takes it.
  static SerialHandle mutex(const MicroServicesContainer& container) {
    return {container.mutex, *container.state};
  }
  static const cppmicroservices::BundleContext& context(const MicroServicesContainer& container) {
    return container.context;
  }
  static cppmicroservices::BundleContext& context(MicroServicesContainer& container) {
    return container.context;
  }
  static const BundlePath& bundlesPath(const MicroServicesContainer& container) {
    return container.bundlesPath;
  }
  static ContainerState& state(MicroServicesContainer& container) { return *container.state; }
  static const ContainerState& state(const MicroServicesContainer& container) { return *container.state; }
};

} // namespace relay::us_container::detail
