/*
 * Brackets each test with the start and stop of a framework.
 */
#include "support/framework_fixture.h"

#include <bedrock/install.h>

#include <cppmicroservices/FrameworkEvent.h>

#include <chrono>

namespace relay::test {

void FrameworkTest::SetUp() {
  framework.Start();
  context = framework.GetBundleContext();
  bedrock::cppmicroservices::set_framework_context(context);
}

void FrameworkTest::TearDown() {
  // Cleared before the stop, so that the installer is not left with the context of a stopped
  // framework.
  bedrock::cppmicroservices::set_framework_context({});
  framework.Stop();
  // Stop does not wait for the shutdown to finish, so the wait is separate and bounded.
  const auto stopped = framework.WaitForStop(std::chrono::seconds(30));
  EXPECT_NE(stopped.GetType(), cppmicroservices::FrameworkEvent::FRAMEWORK_WAIT_TIMEDOUT)
      << "the framework did not stop";
}

} // namespace relay::test
