#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_lock.h"

#include <cppmicroservices/Constants.h>

#include <iostream>

namespace relay::us_container {

namespace {

// The symbolic names of the bundles using `reference`, joined by ", "; empty when unused.
std::string usersText(const cppmicroservices::ServiceReferenceU& reference) {
  std::stringstream users;
  for (const auto& bundle : reference.GetUsingBundles()) {
    users << bundle.GetSymbolicName() << ", ";
  }
  std::string text = users.str();
  if (!text.empty()) {
    text.erase(text.size() - 2);
  }
  return text;
}

} // namespace

void MicroServicesContainer::printAllServices(std::stringstream& out) {
  const detail::ContainerLock lock(mutex);
  out << "Manually loaded service types:\n";
  for (const auto& held : listManuallyLoadedServices()) {
    out << "    " << held << "\n";
  }
  out << "Bundle services:\n";
  for (const auto& location : listManuallyLoadedBundles()) {
    for (const auto& bundle : context.GetBundles(location)) {
      out << "    " << bundle.GetSymbolicName() << ":\n";
      printBundleServices(out, bundle);
    }
  }
}

void MicroServicesContainer::printBundleServices(std::stringstream& out, cppmicroservices::Bundle bundle) {
  const detail::ContainerLock lock(mutex);
  for (auto& reference : bundle.GetRegisteredServices()) {
    printService(out, reference);
  }
}

void MicroServicesContainer::printService(std::stringstream& out,
                                          cppmicroservices::ServiceReference<void>& reference) {
  const detail::ContainerLock lock(mutex);
  out << "        Service id: " << reference.GetProperty(cppmicroservices::Constants::SERVICE_ID).ToString()
      << "\n";
  out << "            Classes:\n";
  {
    // Held while the users are read, so this container's own bundle shows among them.
    const auto services = context.GetService(reference);
    if (services) {
      for (const auto& [interfaceName, object] : *services) {
        if (object) {
          out << "               " << interfaceName << "\n";
        }
      }
    }
    out << "            Properties:\n";
    for (const auto& key : reference.GetPropertyKeys()) {
      out << "                " << key << " = " << reference.GetProperty(key).ToString() << "\n";
    }
    out << "            Used by:\n";
    for (const auto& user : reference.GetUsingBundles()) {
      out << "                " << user.GetSymbolicName() << "\n";
    }
  }
}

void MicroServicesContainer::printAllServices() const {
  const detail::ContainerLock lock(mutex);
  const auto bundles = context.GetBundles();
  std::cout << "Manually loaded service types: " << std::endl;
  for (const auto& name : manuallyLoadedServiceNames) {
    std::cout << "  " << name << std::endl;
  }
  for (const auto& bundle : bundles) {
    std::cout << bundle.GetSymbolicName() << ":" << std::endl;
    printBundleServices(bundle, 2);
  }
}

void MicroServicesContainer::printBundleServices(const std::string& location, unsigned int indent) const {
  const detail::ContainerLock lock(mutex);
  for (auto bundle : context.GetBundles(location)) {
    if (bundle) {
      printBundleServices(bundle, indent);
    }
  }
}

void MicroServicesContainer::printBundleServices(cppmicroservices::Bundle bundle, unsigned int indent) const {
  const detail::ContainerLock lock(mutex);
  for (const auto& reference : bundle.GetRegisteredServices()) {
    const std::string users = usersText(reference);
    std::cout << std::string(indent, ' ')
              << "Service: " << reference.GetProperty(cppmicroservices::Constants::OBJECTCLASS).ToString();
    if (!users.empty()) {
      std::cout << " (used by: " << users << ")";
    }
    std::cout << std::endl;
  }
}

void MicroServicesContainer::printService(cppmicroservices::ServiceReference<void>& reference) const {
  const detail::ContainerLock lock(mutex);
  const std::string users = usersText(reference);
  std::cout << "Service: " << reference.GetProperty(cppmicroservices::Constants::SERVICE_ID).ToString();
  if (users.empty()) {
    std::cout << " (unused)";
  } else {
    std::cout << " (used by: " << users << ")";
  }
  std::cout << std::endl;
  for (const auto& key : reference.GetPropertyKeys()) {
    std::cout << "  " << key << ": " << reference.GetProperty(key).ToString() << std::endl;
  }
}

void MicroServicesContainer::printServiceProperties(const std::string& name) {
  const detail::ContainerLock lock(mutex);
  for (const auto& found : context.GetServiceReferences(name, "")) {
    auto reference = found;
    printService(reference);
  }
}

} // namespace relay::us_container
