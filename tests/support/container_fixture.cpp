/*
 * Makes the shared container on demand and destroys it while the framework still runs.
 */
#include "support/container_fixture.h"

namespace relay::test {

void ContainerTest::TearDown() {
  closeContainer();
  FrameworkTest::TearDown();
}

us_container::MicroServicesContainer& ContainerTest::dirContainer() {
  if (!m_container) {
    m_container = std::make_unique<us_container::MicroServicesContainer>(context, dir.hostPath());
  }
  return *m_container;
}

void ContainerTest::closeContainer() {
  // Does nothing when there is no container, so TearDown may follow a test that closed it already.
  m_container.reset();
}

} // namespace relay::test
