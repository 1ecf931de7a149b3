/*
 * Runs a callable on a thread of its own and polls the kernel's record of that thread under /proc
 * until it sleeps on a futex, whose address tells which lock it waits for. The thread publishes
 * its kernel id before it runs the call, so the polling loops read id 0 as not started yet. A
 * futex wait that runs out of time gives false or 0, but finish() and the destructor abort the
 * process, because a thread that never returns cannot be joined.
 */
#include "support/lock_wait.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

namespace relay::test {

namespace {

// Generous, so that only a thread that never gets there makes a wait fail.
constexpr std::chrono::seconds waitLimit{30};

// The futex word that thread `id` of this process sleeps on, or 0 when it does not sleep in the
// futex call (the kernel shows "running" or another call's number then).
std::uintptr_t futexWaitedOn(long id) {
  std::ifstream file("/proc/self/task/" + std::to_string(id) + "/syscall");
  std::string line;
  if (!std::getline(file, line)) {
    return 0;
  }
  std::istringstream fields(line);
  long call = -1;
  std::string address;
  // "running" does not parse as a number, so it ends here as 0 too.
  if (!(fields >> call >> address) || call != SYS_futex) {
    return 0;
  }
  return static_cast<std::uintptr_t>(std::stoull(address, nullptr, 16));
}

} // namespace

CallOnAnotherThread::CallOnAnotherThread(std::function<void()> call) {
  std::packaged_task<void()> task(std::move(call));
  result = task.get_future();
  thread = std::thread([this, task = std::move(task)]() mutable {
    threadId = static_cast<long>(::syscall(SYS_gettid));
    task();
  });
}

CallOnAnotherThread::~CallOnAnotherThread() {
  // finish() leaves the future without a state, and waiting on such a future is undefined, so
  // valid() comes first; the thread still needs its join.
  if (result.valid() && result.wait_for(waitLimit) != std::future_status::ready) {
    std::cerr << "a call on another thread did not return in time" << std::endl;
    std::abort();
  }
  thread.join();
}

bool CallOnAnotherThread::waitsForALockWithin(const void* begin, std::size_t size) {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const auto deadline = std::chrono::steady_clock::now() + waitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (returned()) {
      return false;
    }
    const long id = threadId.load();
    if (id != 0) {
      const std::uintptr_t word = futexWaitedOn(id);
      // The range is half-open: a word at first + size already belongs to the next object.
      if (word >= first && word < first + size) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::uintptr_t CallOnAnotherThread::lockWaitedOn() {
  const auto deadline = std::chrono::steady_clock::now() + waitLimit;
  while (std::chrono::steady_clock::now() < deadline && !returned()) {
    const long id = threadId.load();
    if (id != 0) {
      if (const std::uintptr_t word = futexWaitedOn(id)) {
        return word;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

// Needs a future that still has its state, so neither this nor the lock waits may follow finish().
bool CallOnAnotherThread::returned() const {
  return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void CallOnAnotherThread::finish() {
  if (result.wait_for(waitLimit) != std::future_status::ready) {
    std::cerr << "a call on another thread did not return in time" << std::endl;
    std::abort();
  }
  result.get();
}

} // namespace relay::test
