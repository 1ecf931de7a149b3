#include "config/admin_service.h"

#include <stdexcept>

// A build whose framework brings no ConfigurationAdmin interface: there is never such a service.
namespace relay::us_container::detail {

bool AdminService::known() noexcept {
  return false;
}

long AdminService::currentId(const cppmicroservices::BundleContext&) {
  return 0;
}

std::string AdminService::update(cppmicroservices::BundleContext, const ConfigurationTarget&,
                                 const cppmicroservices::AnyMap&) {
  throw std::runtime_error("this build has no ConfigurationAdmin interface");
}

bool AdminService::remove(cppmicroservices::BundleContext, const std::string&) {
  throw std::runtime_error("this build has no ConfigurationAdmin interface");
}

std::optional<std::vector<ConfigurationRecord>> AdminService::list(cppmicroservices::BundleContext) {
  return std::nullopt;
}

cppmicroservices::ListenerToken AdminService::listen(cppmicroservices::BundleContext, std::function<void()>) {
  return {};
}

} // namespace relay::us_container::detail
