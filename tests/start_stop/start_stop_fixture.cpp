/*
 * Implements the fixture's cleanup, state lookup and hook registration.
 */
#include "start_stop_fixture.h"

#include <cppmicroservices/BundleContext.h>

#include <sstream>

namespace relay::test {

void StartStopTest::TearDown() {
  // Hook lambdas may capture locals of the finished test body, so they go before the base
  // teardown.
  hooks->onStart = nullptr;
  hooks->onStop = nullptr;
  ContainerTest::TearDown();
}

std::string StartStopTest::stateAt(const std::string& location) const {
  const auto bundle = bundleAt(context, location);
  if (!bundle) {
    return "absent";
  }
  std::ostringstream text;
  text << bundle.GetState();
  return text.str();
}

void StartStopTest::registerHooks() {
  context.RegisterService<test_interfaces::BlActivatorHooks>(hooks);
}

} // namespace relay::test
