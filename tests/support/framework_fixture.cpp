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
  bedrock::cppmicroservices::set_framework_context({});
  framework.Stop();
  framework.WaitForStop(std::chrono::seconds(30));
}

} // namespace relay::test
