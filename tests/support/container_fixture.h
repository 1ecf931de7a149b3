#pragma once

#include "support/bundle_dir.h"
#include "support/framework_fixture.h"
#include "support/log_capture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <memory>

namespace relay::test {

/// A framework started fresh for each test, a fresh bundle directory, and the container's log
/// captured. Tests that check how a container is made or what its destruction does make their own
/// over `dir`; the others may share the fixture's.
class ContainerTest : public FrameworkTest {
protected:
  void TearDown() override;

  /// The container over `dir`, made at the first call.
  us_container::MicroServicesContainer& dirContainer();
  /// Destroys the container of `dirContainer`, as TearDown does before the framework stops.
  void closeContainer();

  LogCapture log;
  BundleDir dir;

private:
  std::unique_ptr<us_container::MicroServicesContainer> m_container;
};

} // namespace relay::test
