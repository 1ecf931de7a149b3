#include "lifecycle_fixture.h"

#include <cppmicroservices/Constants.h>

#include <algorithm>

namespace relay::test {

void EventProbe::record(const std::string& event) {
  const std::lock_guard<std::mutex> lock(mutex);
  recorded.push_back(event);
}

std::vector<std::string> EventProbe::events() const {
  const std::lock_guard<std::mutex> lock(mutex);
  return recorded;
}

std::vector<std::string> EventProbe::plainEvents() const {
  std::vector<std::string> plain;
  for (const auto& event : events()) {
    plain.push_back(event.substr(0, event.find(" (")));
  }
  return plain;
}

void EventProbe::clear() {
  const std::lock_guard<std::mutex> lock(mutex);
  recorded.clear();
}

void LifecycleTest::SetUp() {
  FrameworkTest::SetUp();
  context.RegisterService<lc::Probe>(probe);
}

cppmicroservices::ServiceReferenceU LifecycleTest::onlyService(const std::string& interfaceName) {
  const auto references = context.GetServiceReferences(interfaceName);
  EXPECT_EQ(references.size(), 1U) << interfaceName;
  return references.empty() ? cppmicroservices::ServiceReferenceU() : references.front();
}

cppmicroservices::Bundle LifecycleTest::bundleAt(const std::string& location) {
  const auto bundles = context.GetBundles(location);
  return bundles.empty() ? cppmicroservices::Bundle() : bundles.front();
}

bool LifecycleTest::heldByContainer(const cppmicroservices::ServiceReferenceU& reference) {
  const auto users = reference.GetUsingBundles();
  return std::find(users.begin(), users.end(), context.GetBundle()) != users.end();
}

std::string idOf(const cppmicroservices::ServiceReferenceU& reference) {
  return reference.GetProperty(cppmicroservices::Constants::SERVICE_ID).ToString();
}

std::string loadedLine(const std::string& name) {
  return "Loaded services with name: '" + name + "'";
}

std::string forgottenLine(const std::string& name) {
  return "Forgot service name that can no longer match: '" + name + "'";
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

} // namespace relay::test
