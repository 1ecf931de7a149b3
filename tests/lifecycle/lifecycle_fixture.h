#pragma once

#include "support/container_fixture.h"
#include "support/framework_queries.h"

#include <test_interfaces/lc_services.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceReference.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace relay::test {

/// Collects what the lc_ bundles report, in the order reported.
class EventProbe final : public lc::Probe {
public:
  void record(const std::string& event) override;
  std::vector<std::string> events() const;
  /// The events with any detail in parentheses cut off: "lc_provider stop".
  std::vector<std::string> plainEvents() const;
  void clear();

private:
  mutable std::mutex mutex;
  std::vector<std::string> recorded;
};

/// The container fixture with the probe registered.
class LifecycleTest : public ContainerTest {
protected:
  void SetUp() override;

  /// The only registered service of `interfaceName`; fails the test when there is not exactly one.
  cppmicroservices::ServiceReferenceU onlyService(const std::string& interfaceName);

  const std::shared_ptr<EventProbe> probe = std::make_shared<EventProbe>();
};

std::string loadedLine(const std::string& name);
std::string forgottenLine(const std::string& name);

} // namespace relay::test
