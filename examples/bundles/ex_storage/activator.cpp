/*
 * Offers two IStorage services, one for Linux and one for Windows. The activator registers both
 * whatever the platform it runs on; only their properties tell them apart. Choosing between them
 * is left to whoever reads those properties.
 */
#include <example/IStorage.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class Storage final : public example::IStorage {
public:
  explicit Storage(std::string name) : m_name(std::move(name)) {}
  std::string name() const override { return m_name; }

private:
  std::string m_name;
};

// The "ax" property's startup-load filters say for which hosts the filtered load holds a service.
cppmicroservices::ServiceProperties startupFilters(const std::string& os) {
  // Keys in this map match without regard to case, so a lookup of "OS" finds "os" as well.
  cppmicroservices::AnyMap filter(cppmicroservices::AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  filter["os"] = os;
  cppmicroservices::AnyMap ax(cppmicroservices::AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  // The value is a list of filter maps, here with a single entry.
  ax["relayStartupLoadFilters"] = std::vector<cppmicroservices::Any>{filter};
  return {{"ax", ax}, {"storage.name", os + "-files"}};
}

class Activator final : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    // The name given to Storage has to agree with the "storage.name" that startupFilters builds as
    // os + "-files".
    context.RegisterService<example::IStorage>(std::make_shared<Storage>("linux-files"),
                                               startupFilters("linux"));
    context.RegisterService<example::IStorage>(std::make_shared<Storage>("windows-files"),
                                               startupFilters("windows"));
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
