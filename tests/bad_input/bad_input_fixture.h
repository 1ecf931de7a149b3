#pragma once

#include "support/container_fixture.h"
#include "support/framework_queries.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceReference.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relay::test {

using Texts = std::vector<std::string>;

/// The container fixture with queries of what the framework has installed and of the log.
class BadInputTest : public ContainerTest {
protected:
  /// Every bundle installed in the framework, the framework itself included.
  std::size_t installedBundles() const;
  /// The installed bundle whose symbolic name is `name`; an invalid one when there is none.
  cppmicroservices::Bundle installed(const std::string& name) const;
  /// Whether the bundle `name` is installed and active.
  bool active(const std::string& name) const;
  /// The records at `severity` whose text contains `text`.
  std::vector<LogRecord> logged(int severity, const std::string& text) const;
};

} // namespace relay::test
