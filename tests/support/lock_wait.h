#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>

namespace relay::test {

/// A call made on a thread of its own, for tests of what waits for a lock.
///
/// Linux shows which futex a sleeping thread waits on, and a pthread mutex is a futex word inside
/// the object that owns the mutex. So a thread seen asleep on an address inside the container is
/// inside a container call, waiting for the container's lock; no timing is involved.
class CallOnAnotherThread {
public:
  explicit CallOnAnotherThread(std::function<void()> call);
  /// Waits a bounded time for the call; one that never returns ends the run instead of hanging it.
  ~CallOnAnotherThread();
  CallOnAnotherThread(const CallOnAnotherThread&) = delete;
  CallOnAnotherThread& operator=(const CallOnAnotherThread&) = delete;

  /// Waits until the call sleeps waiting for a lock that lies inside `owner` (true), or has
  /// returned, or has done neither within a generous limit (false).
  template <class Owner> bool waitsForALockIn(const Owner& owner) {
    return waitsForALockWithin(&owner, sizeof(Owner));
  }
  bool waitsForALockWithin(const void* begin, std::size_t size);
  /// Waits until the call sleeps waiting for a lock anywhere and gives the lock's futex word, for
  /// locks the test cannot name but can compare; 0 when the call returned or never slept so.
  std::uintptr_t lockWaitedOn();

  /// Whether the call has returned, normally or by an exception.
  bool returned() const;
  /// Waits a bounded time for the call to return and passes on what it threw.
  void finish();

private:
  std::atomic<long> threadId{0};
  std::future<void> result;
  std::thread thread;
};

} // namespace relay::test
