#pragma once

#include "core/container_state.h"

#include <mutex>

namespace relay::us_container::detail {

/// Holds the container's one recursive lock for a scope.
using ContainerLock = std::lock_guard<std::recursive_mutex>;

/// The same lock, for the few calls that release it in the middle to give services back.
using ContainerUniqueLock = std::unique_lock<std::recursive_mutex>;

/// What a public method that holds the lock for its whole body opens with: the call is counted
/// for the destructor, which waits for calls in progress, then the lock is taken.
class MethodLock {
public:
  MethodLock(std::recursive_mutex& mutex, ContainerState& state) : m_call(state), m_lock(mutex) {}

private:
  const ContainerState::CallScope m_call;
  const ContainerLock m_lock;
};

} // namespace relay::us_container::detail
