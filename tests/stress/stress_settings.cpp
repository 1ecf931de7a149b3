/*
 * Turns environment variables into the numbers that size a stress run.
 */
#include "stress_settings.h"

#include <cstdlib>
#include <random>
#include <string>

namespace relay::test {

namespace {

unsigned setting(const char* variable, unsigned fallback) {
  const char* text = std::getenv(variable);
  // A variable set to 0 gives 0, not the fallback. Text that does not begin with a number makes
  // std::stoul throw.
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::stoul(text)) : fallback;
}

} // namespace

Settings settingsFromEnvironment() {
  // The random seed is drawn even when RELAY_STRESS_SEED is set, because arguments are evaluated
  // before the call.
  return Settings{setting("RELAY_STRESS_THREADS", 8), setting("RELAY_STRESS_CALLS", 5000),
                  std::chrono::seconds(setting("RELAY_STRESS_SECONDS", 40)),
                  std::chrono::seconds(setting("RELAY_STRESS_WATCHDOG_SECONDS", 45)),
                  setting("RELAY_STRESS_SEED", std::random_device()())};
}

} // namespace relay::test
