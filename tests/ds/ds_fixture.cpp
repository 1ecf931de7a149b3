#include "ds_fixture.h"

#include <cppmicroservices/ServiceEvent.h>
#include <cppmicroservices/cm/Configuration.hpp>
#include <cppmicroservices/cm/ConfigurationAdmin.hpp>

#include <filesystem>

namespace relay::test {

long Activations::activated(const std::string& component) {
  long number = 0;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_activated[component];
    number = ++m_total;
  }
  if (m_onChange) {
    m_onChange();
  }
  return number;
}

void Activations::deactivated(const std::string& component) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_deactivated[component];
  }
  if (m_onChange) {
    m_onChange();
  }
}

int Activations::activations(const std::string& component) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_activated.find(component);
  return found == m_activated.end() ? 0 : found->second;
}

int Activations::deactivations(const std::string& component) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_deactivated.find(component);
  return found == m_deactivated.end() ? 0 : found->second;
}

void DsTest::SetUp() {
  ContainerTest::SetUp();
  activations->m_onChange = [this] { changed(); };
  context.RegisterService<demo::IActivations>(activations);
  m_listener = context.AddServiceListener([this](const cppmicroservices::ServiceEvent&) { changed(); });
}

void DsTest::changed() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_events;
  }
  m_changed.notify_all();
}

void DsTest::TearDown() {
  context.RemoveListener(std::move(m_listener));
  ContainerTest::TearDown();
}

void DsTest::linkExtenders(const std::string& dsName, const std::string& cmName) {
  std::filesystem::create_symlink(RELAY_TEST_DS_BUNDLE, dir.path() / dsName);
  std::filesystem::create_symlink(RELAY_TEST_CM_BUNDLE, dir.path() / cmName);
}

bool DsTest::waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    const unsigned long seen = m_events;
    lock.unlock();
    if (done()) {
      return true;
    }
    lock.lock();
    // A binding of a dynamic reference tells nothing: a short wake-up looks again, and only the
    // deadline ends the wait.
    if (!m_changed.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
            [&] { return m_events != seen; }) &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return done();
    }
  }
}

std::size_t DsTest::registered(const std::string& interfaceName) {
  return context.GetServiceReferences(interfaceName).size();
}

void DsTest::configureGreeting(const std::string& text) {
  const auto reference = context.GetServiceReference<cppmicroservices::service::cm::ConfigurationAdmin>();
  ASSERT_TRUE(reference);
  const auto admin = context.GetService(reference);
  ASSERT_TRUE(admin);
  const auto configuration = admin->GetConfiguration("demo.greeter");
  cppmicroservices::AnyMap properties(cppmicroservices::AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  properties["greeting"] = text;
  configuration->Update(properties).get();
}

} // namespace relay::test
