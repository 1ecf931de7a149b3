#pragma once

#include <functional>

namespace rp {

/// Registered by a test; rp_hooked calls it from its activator's Start, on the starting thread.
struct StartHook {
  std::function<void()> onStart;
};

} // namespace rp
