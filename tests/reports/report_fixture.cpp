/*
 * Looks up bundles and services for the report tests and builds the lines they expect. Property
 * and header listings share one template, which walks the framework's keys in order and prefers a
 * text given by the test over the framework's own. The lookups go through a helper that insists on
 * a single match, so a test does not go on with an arbitrary one.
 */
#include "report_fixture.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleContext.h>

#include <gtest/gtest.h>

namespace relay::test {

namespace {

// Shared by the property and header listings: known keys must appear and take the given text.
template <class Keys, class ValueOf>
std::string lines(const Keys& keys, ValueOf valueOf, const std::string& indent, const std::string& separator,
                  const KnownValues& known) {
  std::string out;
  // Counts the known keys that were met. Without it, a key missing from the framework would also
  // be missing from the expected text, and the comparison could still pass.
  std::size_t knownSeen = 0;
  for (const auto& key : keys) {
    const auto found = known.find(key);
    std::string value;
    if (found != known.end()) {
      value = found->second;
      ++knownSeen;
    } else {
      // Other keys take the framework's own rendering, so the test pins their place and layout but
      // not their value.
      value = valueOf(key).ToString();
    }
    out += indent + key + separator + value + "\n";
  }
  EXPECT_EQ(knownSeen, known.size()) << "a known key is missing";
  return out;
}

} // namespace

cppmicroservices::Bundle ReportTest::bundleNamed(const std::string& symbolicName) const {
  return onlyOne(bundlesNamed(context, symbolicName), symbolicName);
}

cppmicroservices::ServiceReferenceU ReportTest::onlyServiceOf(const cppmicroservices::Bundle& bundle) const {
  return onlyOne(bundle.GetRegisteredServices(), bundle.GetSymbolicName());
}

cppmicroservices::Bundle ReportTest::installDirectly(const std::string& name) {
  // The container is bypassed, so it keeps no record of this bundle. The bundle is left installed,
  // not started.
  return onlyOne(context.InstallBundles(dir.add(name)), name);
}

std::string propertyLines(const cppmicroservices::ServiceReferenceU& reference, const std::string& indent,
                          const std::string& separator, const KnownValues& known) {
  return lines(
      reference.GetPropertyKeys(), [&](const std::string& key) { return reference.GetProperty(key); }, indent,
      separator, known);
}

std::string headerLines(const cppmicroservices::Bundle& bundle, const std::string& indent,
                        const std::string& separator, const KnownValues& known) {
  // Kept in a local because the lambda below reads values from it while the lines are built.
  const cppmicroservices::AnyMap headers = bundle.GetHeaders();
  std::vector<std::string> keys;
  for (const auto& entry : headers) {
    keys.push_back(entry.first);
  }
  return lines(
      keys, [&](const std::string& key) { return headers.at(key); }, indent, separator, known);
}

std::vector<std::size_t> lineEnds(const std::string& text) {
  std::vector<std::size_t> ends;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ends.push_back(at + 1);
  }
  return ends;
}

std::string rightAligned(const std::string& text, std::size_t width) {
  // The size test comes first because the subtraction is unsigned and would wrap for a longer
  // text. "7" in width 4 gets three spaces; a 59-character name in width 40 is returned as it is.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::vector<std::string> userNames(const cppmicroservices::ServiceReferenceU& reference) {
  std::vector<std::string> names;
  for (const auto& bundle : reference.GetUsingBundles()) {
    names.push_back(bundle.GetSymbolicName());
  }
  return names;
}

KnownValues greeterProperties(const cppmicroservices::ServiceReferenceU& reference) {
  return {{"objectclass", "[rp::IGreeter]"},
          {"service.id", serviceIdText(reference)},
          {"service.scope", "singleton"},
          {"ax", "{relayStartupLoadFilters : [{os : linux}]}"}};
}

KnownValues greeterHeaders() {
  // The nested ax header is left out on purpose of this map, so its line takes the framework's
  // text.
  return {{"bundle.symbolic_name", "rp_greeter"}, {"bundle.version", "1.0.0"}, {"bundle.activator", "1"}};
}

} // namespace relay::test
