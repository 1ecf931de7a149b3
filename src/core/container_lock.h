#pragma once

#include <mutex>

namespace relay::us_container::detail {

/// Holds the container's one recursive lock for a scope.
using ContainerLock = std::lock_guard<std::recursive_mutex>;

/// The same lock, for the few calls that release it in the middle to give services back.
using ContainerUniqueLock = std::unique_lock<std::recursive_mutex>;

} // namespace relay::us_container::detail
