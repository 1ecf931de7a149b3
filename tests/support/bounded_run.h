#pragma once

#include <chrono>
#include <functional>

namespace relay::test {

/// Runs `work` on a thread of its own and waits for it at most `limit`. Whatever `work` throws
/// is thrown here. A call that has not returned by then is taken for a deadlock: the process
/// ends at once with `what` on standard error, since a blocked thread can be neither joined nor
/// left behind safely.
void runBounded(std::chrono::seconds limit, const char* what, const std::function<void()>& work);

/// The limit the tests give one call that should return at once: generous, so that only a real
/// deadlock reaches it, even under a sanitizer on a loaded machine.
inline constexpr std::chrono::seconds kDeadlockLimit{30};

} // namespace relay::test
