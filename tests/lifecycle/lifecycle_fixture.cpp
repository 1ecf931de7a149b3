/*
 * Gives the lifecycle tests a probe, registered as a service before each test body, that collects
 * events under a mutex, and builds the log texts the tests compare against.
 */
#include "lifecycle_fixture.h"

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
  // The loop runs over the copy that events() returns, so the mutex is already free; locking it
  // here as well would deadlock.
  for (const auto& event : events()) {
    // Without " (" find gives npos and the whole event is kept.
    plain.push_back(event.substr(0, event.find(" (")));
  }
  return plain;
}

void EventProbe::clear() {
  const std::lock_guard<std::mutex> lock(mutex);
  recorded.clear();
}

void LifecycleTest::SetUp() {
  ContainerTest::SetUp();
  context.RegisterService<lc::Probe>(probe);
}

cppmicroservices::ServiceReferenceU LifecycleTest::onlyService(const std::string& interfaceName) {
  return onlyOne(context.GetServiceReferences(interfaceName), interfaceName);
}

std::string loadedLine(const std::string& name) {
  return "Loaded services with name: '" + name + "'";
}

std::string forgottenLine(const std::string& name) {
  return "Forgot service name that can no longer match: '" + name + "'";
}

} // namespace relay::test
