#include "core/container_lock.h"

#include "core/log.h"

#include <bedrock/log.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

namespace relay::us_container::detail {

namespace {

// The serial paths this thread holds, each with how many holds. Trivially destructible, so that no
// thread-exit destructor ends it: a container destroyed at exit (a static one), after the thread's
// thread_local objects went, still finds it. A slot is free when it names no path.
struct Hold {
  const SerialMutex* mutex;
  std::size_t depth;
};
thread_local std::array<Hold, 64> heldHere{};

Hold* slotOf(const SerialMutex* mutex) noexcept {
  const auto found = std::find_if(heldHere.begin(), heldHere.end(),
                                  [mutex](const Hold& hold) { return hold.mutex == mutex; });
  return found != heldHere.end() ? &*found : nullptr;
}

void noteHeld(const SerialMutex& mutex) noexcept {
  Hold* slot = slotOf(&mutex);
  if (slot == nullptr) {
    slot = slotOf(nullptr);
  }
  if (slot == nullptr) {
    // 64 containers' paths held at once on one thread: no host nests calls that deep.
    std::fputs("relay::us_container: more than 64 containers entered at once on one thread\n", stderr);
    std::terminate();
  }
  slot->mutex = &mutex;
  ++slot->depth;
}

void noteReleased(const SerialMutex& mutex) noexcept {
  if (Hold* slot = slotOf(&mutex)) {
    if (--slot->depth == 0) {
      slot->mutex = nullptr;
    }
  }
}

std::size_t holds(const SerialMutex& mutex) noexcept {
  const Hold* slot = slotOf(&mutex);
  return slot != nullptr ? slot->depth : 0;
}

// Before this thread's last hold ends, the changes that other threads queued behind it run, each
// as a call of this thread's, in the order they came.
void runQueued(SerialHandle serial) noexcept {
  if (holds(serial.mutex) != 1) {
    return;
  }
  auto queued = serial.state.takeQueued();
  if (queued.empty()) {
    return;
  }
  // A change run here may queue more (a registration its bundle code made on this thread, or a
  // change another thread asked for while that code ran, which it may be waiting for): the next
  // batch runs them.
  for (; !queued.empty(); queued = serial.state.takeQueued()) {
    for (auto& change : queued) {
      try {
        change();
      } catch (const std::exception& error) {
        try {
          log(bedrock::log::severity::error, "A queued change failed: ", error.what());
        } catch (...) {
          // Nothing is left to tell it to.
        }
      } catch (...) {
        try {
          log(bedrock::log::severity::error, "A queued change failed with an unknown error");
        } catch (...) {
          // Nothing is left to tell it to.
        }
      }
    }
  }
  try {
    serial.state.drained();
  } catch (...) {
    // Not reached: the queue's lock fails only when broken.
  }
}

// Ends one hold; the last one wakes the threads waiting for a turn.
void release(SerialHandle serial) noexcept {
  noteReleased(serial.mutex);
  serial.mutex.unlock();
  if (holds(serial.mutex) == 0) {
    try {
      serial.state.turnReleased();
    } catch (...) {
      // Not reached: the queue's lock fails only when broken.
    }
  }
}

} // namespace

bool holdsSerialPath(const SerialMutex& mutex) noexcept {
  return holds(mutex) != 0;
}

ContainerLock::ContainerLock(SerialHandle serial) : m_serial(serial) {
  m_serial.mutex.lock();
  noteHeld(m_serial.mutex);
}

ContainerLock::~ContainerLock() {
  runQueued(m_serial);
  release(m_serial);
}

ContainerUniqueLock::ContainerUniqueLock(SerialHandle serial) : m_serial(serial) {
  lock();
}

ContainerUniqueLock::~ContainerUniqueLock() {
  if (m_owns) {
    runQueued(m_serial);
    unlock();
  }
}

void ContainerUniqueLock::lock() {
  m_serial.mutex.lock();
  noteHeld(m_serial.mutex);
  m_owns = true;
}

void ContainerUniqueLock::unlock() {
  release(m_serial);
  m_owns = false;
}

// Woken as the holder releases the path or enters bundle code: that code may wait for this thread.
bool ChangeLock::waitOrQueue(const char* what, std::function<void()> again, Asker asker) {
  if (m_serial.state.takeTurnOrQueue(m_serial.mutex, again, asker == Asker::frameworkEvent)) {
    return true;
  }
  log(bedrock::log::severity::info, "Queued ", what,
      " behind the change that runs bundle code on another thread");
  return false;
}

// A framework listener that takes the path fresh runs inside whatever code made the event, perhaps
// a bundle's own locked code: nothing is queued behind it then, so that it runs no other thread's
// change (a restart of that very bundle, say) on that thread.
void ChangeLock::entered(Asker asker) {
  noteHeld(m_serial.mutex);
  if (asker == Asker::frameworkEvent && holds(m_serial.mutex) == 1) {
    m_serial.state.listenerHolds(true);
    m_listenerHold = true;
  }
}

ChangeLock::~ChangeLock() {
  if (m_owns) {
    runQueued(m_serial);
    m_serial.state.noteChange();
    if (m_listenerHold) {
      try {
        m_serial.state.listenerHolds(false);
      } catch (...) {
        // Not reached: the queue's lock fails only when broken.
      }
    }
    release(m_serial);
  }
}

BundleCode::BundleCode(SerialHandle serial) noexcept {
  if (holdsSerialPath(serial.mutex)) {
    try {
      serial.state.enterBundleCode();
      m_state = &serial.state;
    } catch (...) {
      // The queue's lock failed: the change of another thread then waits, as it did before.
    }
  }
}

BundleCode::~BundleCode() {
  if (m_state != nullptr) {
    try {
      m_state->leaveBundleCode();
    } catch (...) {
      // As above.
    }
  }
}

} // namespace relay::us_container::detail
