/*
 * Answers the tests' questions by asking the framework and the captured log anew at each call, so
 * the results follow every install and state change. active() builds on installed(), whose
 * default-constructed bundle stands for "none".
 */
#include "bad_input_fixture.h"

#include <cppmicroservices/BundleContext.h>

namespace relay::test {

std::size_t BadInputTest::installedBundles() const {
  return context.GetBundles().size();
}

cppmicroservices::Bundle BadInputTest::installed(const std::string& name) const {
  const auto bundles = bundlesNamed(context, name);
  return bundles.empty() ? cppmicroservices::Bundle() : bundles.front();
}

bool BadInputTest::active(const std::string& name) const {
  const auto bundle = installed(name);
  // The left operand keeps GetState() from being called on an invalid bundle.
  return bundle && bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE;
}

std::vector<LogRecord> BadInputTest::logged(int severity, const std::string& text) const {
  std::vector<LogRecord> found;
  for (const auto& record : log.matching(text)) {
    if (record.severity == severity) {
      found.push_back(record);
    }
  }
  return found;
}

} // namespace relay::test
