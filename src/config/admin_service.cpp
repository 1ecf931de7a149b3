#include "config/admin_service.h"

#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceEvent.h>
#include <cppmicroservices/ServiceReference.h>
#include <cppmicroservices/cm/ConfigurationAdmin.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace relay::us_container::detail {

namespace {

using cppmicroservices::service::cm::ConfigurationAdmin;

std::shared_ptr<ConfigurationAdmin> adminOf(cppmicroservices::BundleContext& context) {
  const auto reference = context.GetServiceReference<ConfigurationAdmin>();
  if (!reference) {
    return nullptr;
  }
  return context.GetService(reference);
}

std::shared_ptr<ConfigurationAdmin> requireAdmin(cppmicroservices::BundleContext& context) {
  auto admin = adminOf(context);
  if (!admin) {
    throw std::runtime_error("no ConfigurationAdmin service is registered");
  }
  return admin;
}

} // namespace

bool AdminService::known() noexcept {
  return true;
}

long AdminService::currentId(const cppmicroservices::BundleContext& context) {
  auto own = context;
  const auto reference = own.GetServiceReference<ConfigurationAdmin>();
  if (!reference) {
    return 0;
  }
  return cppmicroservices::any_cast<long>(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID));
}

std::string AdminService::update(cppmicroservices::BundleContext context, const ConfigurationTarget& target,
                                 const cppmicroservices::AnyMap& properties) {
  const auto admin = requireAdmin(context);
  const auto configuration = target.factoryPid.empty()
                                 ? admin->GetConfiguration(target.pid)
                                 : admin->GetFactoryConfiguration(target.factoryPid, target.instance);
  if (!configuration) {
    throw std::runtime_error("ConfigurationAdmin gave no configuration");
  }
  // Handed over, not waited for: the managed services are told on the service's own threads, and
  // their code may call the container.
  configuration->Update(properties);
  return configuration->GetPid();
}

bool AdminService::remove(cppmicroservices::BundleContext context, const std::string& pid) {
  const auto admin = requireAdmin(context);
  for (const auto& configuration : admin->ListConfigurations()) {
    if (configuration && configuration->GetPid() == pid) {
      configuration->Remove();
      return true;
    }
  }
  return false;
}

std::optional<std::vector<ConfigurationRecord>> AdminService::list(cppmicroservices::BundleContext context) {
  const auto admin = adminOf(context);
  if (!admin) {
    return std::nullopt;
  }
  std::vector<ConfigurationRecord> records;
  for (const auto& configuration : admin->ListConfigurations()) {
    if (!configuration) {
      continue;
    }
    ConfigurationRecord record;
    try {
      record.pid = configuration->GetPid();
      record.factoryPid = configuration->GetFactoryPid();
      for (const auto& [key, value] : configuration->GetProperties()) {
        record.properties.emplace(key, value);
      }
    } catch (const std::exception&) {
      // Removed meanwhile: it is no longer there to list.
      continue;
    }
    records.push_back(std::move(record));
  }
  std::sort(records.begin(), records.end(),
            [](const ConfigurationRecord& a, const ConfigurationRecord& b) { return a.pid < b.pid; });
  return records;
}

cppmicroservices::ListenerToken AdminService::listen(cppmicroservices::BundleContext context,
                                                     std::function<void()> appeared) {
  const std::string filter = std::string("(") + cppmicroservices::Constants::OBJECTCLASS + "=" +
                             us_service_interface_iid<ConfigurationAdmin>() + ")";
  return context.AddServiceListener(
      [appeared = std::move(appeared)](const cppmicroservices::ServiceEvent& event) {
        if (event.GetType() == cppmicroservices::ServiceEvent::SERVICE_REGISTERED) {
          appeared();
        }
      },
      filter);
}

} // namespace relay::us_container::detail
