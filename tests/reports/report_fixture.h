#pragma once

#include "support/container_fixture.h"
#include "support/framework_queries.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceReference.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace relay::test {

/// Known value texts by key; keys not named here are expected with the framework's own text.
using KnownValues = std::map<std::string, std::string>;

/// The container fixture with queries of the bundles and services a report lists.
class ReportTest : public ContainerTest {
protected:
  /// The framework's one bundle with this symbolic name (fails the test when there is not exactly one).
  cppmicroservices::Bundle bundleNamed(const std::string& symbolicName) const;
  /// The one service that `bundle` registered (fails the test otherwise).
  cppmicroservices::ServiceReferenceU onlyServiceOf(const cppmicroservices::Bundle& bundle) const;
  /// Copies the test bundle into the directory and installs it through the framework, not the container.
  cppmicroservices::Bundle installDirectly(const std::string& name);
};

/// One line `indent key separator value` per property, in the reference's key order. Every key of
/// `known` must be present and is expected with the given text.
std::string propertyLines(const cppmicroservices::ServiceReferenceU& reference, const std::string& indent,
                          const std::string& separator, const KnownValues& known);

/// The same for the bundle's manifest headers, in the header map's own order.
std::string headerLines(const cppmicroservices::Bundle& bundle, const std::string& indent,
                        const std::string& separator, const KnownValues& known);

/// The offsets just past each "\n" of `text`: where a report that flushes every line flushes.
std::vector<std::size_t> lineEnds(const std::string& text);

/// `text` right-aligned in a field of `width`, or whole when longer.
std::string rightAligned(const std::string& text, std::size_t width);

/// The symbolic names of the bundles using the service, in the framework's order.
std::vector<std::string> userNames(const cppmicroservices::ServiceReferenceU& reference);

/// The property values that rp_greeter's service carries.
KnownValues greeterProperties(const cppmicroservices::ServiceReferenceU& reference);

/// The manifest values of rp_greeter that hold plain values.
KnownValues greeterHeaders();

} // namespace relay::test
