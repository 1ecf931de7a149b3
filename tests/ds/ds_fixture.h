#pragma once

#include "support/container_fixture.h"

#include <test_interfaces/ds_services.h>

#include <cppmicroservices/ListenerToken.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace relay::test {

/// Counts the activations and deactivations the DS test bundles' components tell it, by name.
class Activations final : public demo::IActivations {
public:
  long activated(const std::string& component) override;
  void deactivated(const std::string& component) override;
  int activations(const std::string& component) const;
  int deactivations(const std::string& component) const;

private:
  friend class DsTest;
  std::function<void()> m_onChange; // set before the service is registered
  mutable std::mutex m_mutex;
  std::map<std::string, int> m_activated;
  std::map<std::string, int> m_deactivated;
  long m_total = 0;
};

/// The container fixture with the installed framework's DeclarativeServices and
/// ConfigurationAdmin at hand. The runtime activates components on threads of its own, so a test
/// waits for what it brings about: every service event wakes the wait, and only a generous deadline
/// turns a hang into a failure.
class DsTest : public ContainerTest {
protected:
  void SetUp() override;
  void TearDown() override;

  /// Links the installed DS and ConfigurationAdmin bundles into the directory under these names.
  void linkExtenders(const std::string& dsName = "libDeclarativeServices.so",
                     const std::string& cmName = "libConfigurationAdmin.so");
  /// Waits until `done` holds, checking it after every service event; false after the deadline.
  bool waitUntil(const std::function<bool()>& done);
  /// How many services are registered under `interfaceName`.
  std::size_t registered(const std::string& interfaceName);
  /// Sets the configuration "demo.greeter" through ConfigurationAdmin to {"greeting": text}.
  void configureGreeting(const std::string& text);

  std::shared_ptr<Activations> activations = std::make_shared<Activations>();

private:
  void changed();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  unsigned long m_events = 0;
  cppmicroservices::ListenerToken m_listener;
};

} // namespace relay::test
