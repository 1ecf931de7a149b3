#include "core/container_lock.h"

#include "core/log.h"

#include <bedrock/log.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <vector>

namespace relay::us_container::detail {

namespace {

// The serial paths this thread holds, once for each hold; a hold ends in the reverse order.
thread_local std::vector<const SerialMutex*> heldHere;

void noteHeld(const SerialMutex& mutex) {
  heldHere.push_back(&mutex);
}

void noteReleased(const SerialMutex& mutex) {
  const auto last = std::find(heldHere.rbegin(), heldHere.rend(), &mutex);
  if (last != heldHere.rend()) {
    heldHere.erase(std::next(last).base());
  }
}

std::size_t holds(const SerialMutex& mutex) {
  return static_cast<std::size_t>(std::count(heldHere.begin(), heldHere.end(), &mutex));
}

// Before this thread's last hold ends, the changes that other threads queued behind it run, each
// as a call of this thread's, in the order they came.
void runQueued(SerialHandle serial) noexcept {
  if (holds(serial.mutex) != 1) {
    return;
  }
  for (auto queued = serial.state.takeQueued(); !queued.empty(); queued = serial.state.takeQueued()) {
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
}

} // namespace

bool holdsSerialPath(const SerialMutex& mutex) noexcept {
  return std::find(heldHere.begin(), heldHere.end(), &mutex) != heldHere.end();
}

ContainerLock::ContainerLock(SerialHandle serial) : m_serial(serial) {
  m_serial.mutex.lock();
  noteHeld(m_serial.mutex);
}

ContainerLock::~ContainerLock() {
  runQueued(m_serial);
  noteReleased(m_serial.mutex);
  m_serial.mutex.unlock();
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
  noteReleased(m_serial.mutex);
  m_serial.mutex.unlock();
  m_owns = false;
}

bool ChangeLock::waitOrQueue(const char* what, std::function<void()> again) {
  // Woken often enough to see the holder enter bundle code while this thread waits: that code may
  // wait for this thread in turn.
  constexpr std::chrono::milliseconds look{1};
  for (;;) {
    if (m_serial.state.queueWhileInBundleCode(again)) {
      log(bedrock::log::severity::info, "Queued ", what,
          " behind the change that runs bundle code on another thread");
      return false;
    }
    if (m_serial.mutex.try_lock_for(look)) {
      return true;
    }
  }
}

void ChangeLock::entered() {
  noteHeld(m_serial.mutex);
}

ChangeLock::~ChangeLock() {
  if (m_owns) {
    runQueued(m_serial);
    m_serial.state.noteChange();
    noteReleased(m_serial.mutex);
    m_serial.mutex.unlock();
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
