/*
 * Helpers that let the service tests set up bundles and observe the container from outside.
 * Lookups start from a service's "tag" property and ask the framework, not the container, who uses
 * it; loaded names are recovered from log text.
 */
#include "services_fixture.h"

#include <bedrock/log.h>

#include <cppmicroservices/Bundle.h>

#include <algorithm>
#include <iterator>

namespace relay::test {

namespace {

// Ends with the opening quote, so the name starts right after it.
const std::string loadedPrefix = "Loaded services with name: '";

} // namespace

// Installing one location can yield several bundles, so each one is started.
void ServicesTest::startOutside(const std::string& name) {
  for (auto& bundle : context.InstallBundles(outside.add(name))) {
    bundle.Start();
  }
}

// The empty interface name leaves the choice to the filter, so a service is found whatever
// interface it is registered under.
cppmicroservices::ServiceReferenceU ServicesTest::tagged(const std::string& tag) {
  return onlyOne(context.GetServiceReferences(std::string(), "(tag=" + tag + ")"), "services tagged " + tag);
}

std::string ServicesTest::idOf(const std::string& tag) {
  return serviceIdText(tagged(tag));
}

std::string ServicesTest::idFilter(const std::string& tag) {
  return serviceIdFilter(tagged(tag));
}

bool ServicesTest::holdsTagged(const std::string& tag) {
  return heldByContainer(context, tagged(tag));
}

// The result keeps the order of `tags`, not the order of loading, so callers can compare it with a
// fixed list.
std::vector<std::string> ServicesTest::heldAmong(const std::vector<std::string>& tags) {
  std::vector<std::string> held;
  std::copy_if(tags.begin(), tags.end(), std::back_inserter(held),
               [this](const std::string& tag) { return holdsTagged(tag); });
  return held;
}

std::vector<std::string> ServicesTest::loadedNames() const {
  std::vector<std::string> names;
  for (const auto& record : log.matching(loadedPrefix)) {
    EXPECT_EQ(record.severity, bedrock::log::severity::info) << record;
    const auto& message = record.message;
    // The size must exceed the prefix, or the prefix's own quote would pass as the closing one and
    // the length below would wrap around. An empty name gives 28 + 1 characters, so 29 - 28 - 1 =
    // 0 are taken and "" is returned.
    if (message.size() > loadedPrefix.size() && message.compare(0, loadedPrefix.size(), loadedPrefix) == 0 &&
        message.back() == '\'') {
      names.push_back(message.substr(loadedPrefix.size(), message.size() - loadedPrefix.size() - 1));
    } else {
      // Fails the test but goes on, so the remaining names are still collected.
      ADD_FAILURE() << "malformed record " << record;
    }
  }
  return names;
}

void PrintTo(const ContainerCall& call, std::ostream* out) {
  *out << call.label;
}

// Serves as GoogleTest's name generator, so labels used that way must be unique and hold only
// letters, digits and underscores.
std::string callName(const ::testing::TestParamInfo<ContainerCall>& info) {
  return info.param.label;
}

} // namespace relay::test
