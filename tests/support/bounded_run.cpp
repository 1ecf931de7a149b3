/*
 * Turns a call that hangs into a prompt end of the test process.
 */
#include "support/bounded_run.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace relay::test {

void runBounded(std::chrono::seconds limit, const char* what, const std::function<void()>& work) {
  // The task stores an exception from the work in its future. Out of a bare thread it would end
  // the process.
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    // Written with stdio and flushed: the process ends here without unwinding.
    std::fprintf(stderr, "WATCHDOG: %s has not returned after %lld s; a deadlock is likely.\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
  }
  // Joined before get, which may throw: destroying a thread that is still joinable calls
  // std::terminate.
  worker.join();
  done.get();
}

} // namespace relay::test
