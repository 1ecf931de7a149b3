#pragma once

#include "support/container_fixture.h"
#include "support/framework_queries.h"

#include <test_interfaces/bl_activator_hooks.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Bundle.h>

#include <memory>
#include <string>
#include <vector>

namespace relay::test {

/// The container fixture with the hooks that bl_hooked calls, cleared before the framework stops.
class StartStopTest : public ContainerTest {
protected:
  void TearDown() override;

  /// The state of the bundle installed from `location` as the framework writes it ("ACTIVE",
  /// "RESOLVED", ...), or "absent" when the framework has no bundle there.
  std::string stateAt(const std::string& location) const;
  /// Makes the hooks visible to bl_hooked; call before the bundle starts.
  void registerHooks();

  std::shared_ptr<test_interfaces::BlActivatorHooks> hooks =
      std::make_shared<test_interfaces::BlActivatorHooks>();
};

} // namespace relay::test
