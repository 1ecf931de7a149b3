#pragma once

#include "support/container_fixture.h"
#include "support/framework_queries.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceReference.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {

/// The container fixture, with another directory for bundles a test starts itself.
class ServicesTest : public ContainerTest {
protected:
  /// Installs the bundle `name` from a directory the container never sees, and starts it.
  void startOutside(const std::string& name);

  /// The one service whose "tag" property is `tag`.
  cppmicroservices::ServiceReferenceU tagged(const std::string& tag);
  /// The service id filter of the service tagged `tag`, as the container builds it.
  std::string idFilter(const std::string& tag);
  std::string idOf(const std::string& tag);
  /// Whether the framework counts the container's bundle among the users of the service tagged `tag`.
  bool holdsTagged(const std::string& tag);
  /// The tags of `tags` whose services the container's bundle uses.
  std::vector<std::string> heldAmong(const std::vector<std::string>& tags);
  /// The names of the "Loaded services with name: '...'" records, in order, each checked to be at 16.
  std::vector<std::string> loadedNames() const;

  BundleDir outside;
};

/// The tags of the services that sv_provider registers, in the order it registers them.
inline const std::vector<std::string> providerTags = {"a1", "a2", "ab", "g"};

/// One way of calling the container, named for test output.
struct ContainerCall {
  std::string label;
  std::function<void(relay::us_container::MicroServicesContainer&)> call;
};
void PrintTo(const ContainerCall& call, std::ostream* out);
std::string callName(const ::testing::TestParamInfo<ContainerCall>& info);

/// The interface name that services of `Interface` are registered under.
template <class Interface> std::string nameOf() {
  return us_service_interface_iid<Interface>();
}

} // namespace relay::test
