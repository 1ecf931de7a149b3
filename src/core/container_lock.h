#pragma once

#include "core/container_state.h"

#include <functional>
#include <mutex>
#include <utility>

namespace relay::us_container::detail {

/// The container's serial path: its recursive lock, which orders every change, and the state
/// that keeps the changes queued behind it.
struct SerialHandle {
  SerialMutex& mutex;
  ContainerState& state;
};

/// Whether this thread holds `mutex`, through any of the locks below.
bool holdsSerialPath(const SerialMutex& mutex) noexcept;

/// Holds the serial path for a scope. The thread's last hold, as it ends, first runs the changes
/// that other threads queued meanwhile.
class ContainerLock {
public:
  explicit ContainerLock(SerialHandle serial);
  ~ContainerLock();
  ContainerLock(const ContainerLock&) = delete;
  ContainerLock& operator=(const ContainerLock&) = delete;

private:
  SerialHandle m_serial;
};

/// The same, for the few calls that release it in the middle to give services back: unlock() is
/// such a pause and runs nothing queued, the end of the scope is as ContainerLock's.
class ContainerUniqueLock {
public:
  explicit ContainerUniqueLock(SerialHandle serial);
  ~ContainerUniqueLock();
  ContainerUniqueLock(const ContainerUniqueLock&) = delete;
  ContainerUniqueLock& operator=(const ContainerUniqueLock&) = delete;

  void lock();
  void unlock();

private:
  SerialHandle m_serial;
  bool m_owns = false;
};

/// What a public method that changes bundles or held services opens with. On the thread that holds
/// the serial path it enters at once (bundle code calling back). Another thread waits its turn,
/// unless the holder runs bundle code (a start, a stop, a service factory, a give-back): that code
/// may be waiting for this very thread, as Declarative Services waits for a component's activation
/// on its own threads, so the change is queued instead, to run on the holder's thread as soon as
/// the holder's outermost call is done, and the method returns at once.
class ChangeLock {
public:
  /// Who asks for the change: the host's own code, which may call again at once and is held to a
  /// quota while queued changes run, or the container's framework listener, whose calls come one
  /// per framework event and are queued whenever bundle code runs.
  enum class Asker { host, frameworkEvent };

  template <class Again>
  ChangeLock(SerialHandle serial, const char* what, Again&& again, Asker asker = Asker::host)
      : m_call(serial.state), m_serial(serial) {
    if (!serial.mutex.try_lock()) {
      if (!waitOrQueue(what, std::function<void()>(std::forward<Again>(again)), asker)) {
        return;
      }
    }
    m_owns = true;
    entered(asker);
  }
  ~ChangeLock();
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

  /// Whether the change was queued: the method returns without doing anything itself.
  bool queued() const noexcept { return !m_owns; }

private:
  // Returns true once this thread holds the path, false when `again` was queued.
  bool waitOrQueue(const char* what, std::function<void()> again, Asker asker);
  void entered(Asker asker);

  const ContainerState::CallScope m_call;
  SerialHandle m_serial;
  bool m_owns = false;
  bool m_listenerHold = false;
};

/// What a public method that only reports opens with: the call is counted for the destructor,
/// which waits for calls in progress, then the serial path is taken, so that the report sees no
/// change halfway.
class MethodLock {
public:
  MethodLock(SerialMutex& mutex, ContainerState& state) : m_call(state), m_lock({mutex, state}) {}

private:
  const ContainerState::CallScope m_call;
  const ContainerLock m_lock;
};

/// What reads the records alone opens with: it never waits for the serial path, only for a change
/// of the records themselves, so bundle code on any thread may read while a change runs.
using RecordLock = std::lock_guard<std::mutex>;

/// Marks, for its length, bundle code that the serial path's holder runs: changes asked for by
/// other threads meanwhile are queued rather than waited for. Marks nothing on a thread that does
/// not hold the path.
class BundleCode {
public:
  explicit BundleCode(SerialHandle serial) noexcept;
  ~BundleCode();
  BundleCode(const BundleCode&) = delete;
  BundleCode& operator=(const BundleCode&) = delete;

private:
  ContainerState* m_state = nullptr;
};

} // namespace relay::us_container::detail
