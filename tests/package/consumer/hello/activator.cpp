/*
 * Registers two greeting services when the bundle starts, each carrying a nested filter property
 * that names one operating system. One class template implements both interfaces and a helper
 * builds the properties, so the registrations differ in interface, text and os value alone.
 */
#include "greeting.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceProperties.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

template <class Interface> class Greeting final : public Interface {
public:
  explicit Greeting(std::string text) : m_text(std::move(text)) {}
  std::string text() const override { return m_text; }

private:
  std::string m_text;
};

/// Service properties whose startup-load filters hold the service on `os` only.
cppmicroservices::ServiceProperties forOs(const std::string& os) {
  cppmicroservices::AnyMap filter(cppmicroservices::AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  filter["os"] = os;
  cppmicroservices::AnyMap ax(cppmicroservices::AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  // The filters form a list, so even a single map is wrapped in a vector. For "linux" the finished
  // property prints as ax = {relayStartupLoadFilters : [{os : linux}]}.
  ax["relayStartupLoadFilters"] = std::vector<cppmicroservices::Any>{filter};
  return {{"ax", ax}};
}

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<hello::ILinuxGreeting>(
        std::make_shared<Greeting<hello::ILinuxGreeting>>("hello from linux"), forOs("linux"));
    context.RegisterService<hello::IWindowsGreeting>(
        std::make_shared<Greeting<hello::IWindowsGreeting>>("hello from windows"), forOs("windows"));
  }
  // Nothing to undo here: the framework unregisters a bundle's services when the bundle stops.
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
