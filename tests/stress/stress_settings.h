#pragma once

#include <chrono>

namespace relay::test {

/// The size of a run, bounded by a count of calls and by a time cap, whichever ends it first.
/// The defaults keep a sanitizer build on two cores well inside the test's time limit; the
/// environment variables RELAY_STRESS_THREADS, RELAY_STRESS_CALLS (per thread),
/// RELAY_STRESS_SECONDS, RELAY_STRESS_WATCHDOG_SECONDS and RELAY_STRESS_SEED change them for
/// longer runs. A variable that is unset or empty keeps its default; the seed's is random.
struct Settings {
  unsigned threads;
  unsigned callsPerThread;
  std::chrono::seconds timeCap;
  std::chrono::seconds noProgressLimit;
  unsigned seed;
};

/// The settings as the environment gives them, read now.
Settings settingsFromEnvironment();

} // namespace relay::test
