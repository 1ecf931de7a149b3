#pragma once

#include <functional>

namespace test_interfaces {

/// Registered by a test so that the activator of bl_hooked calls back into it, on the thread that
/// starts or stops the bundle. A hook left empty is not called.
struct BlActivatorHooks {
  std::function<void()> onStart;
  std::function<void()> onStop;
};

/// Registered by bl_hooked while it is active: a query for it tells whether the bundle's services
/// were still there.
struct BlMarker {};

} // namespace test_interfaces
