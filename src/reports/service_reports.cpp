#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_lock.h"
#include "core/interface_names.h"
#include "core/registered_services.h"
#include "reports/service_lines.h"

#include <cppmicroservices/Constants.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace relay::us_container {

namespace {

// A reference that names no registration at all, such as a default-constructed one: the real
// framework's look-ups fault on it. One whose service has gone still answers them.
void requireValid(const cppmicroservices::ServiceReferenceU& reference) {
  if (reference == cppmicroservices::ServiceReferenceU()) {
    throw std::invalid_argument("printService: the service reference is invalid");
  }
}

// The service map of `reference`, or none when the service went away after it was checked.
cppmicroservices::InterfaceMapConstPtr
obtainUnlessGone(cppmicroservices::BundleContext& context,
                 const cppmicroservices::ServiceReferenceU& reference) {
  try {
    return context.GetService(reference);
  } catch (const std::invalid_argument&) {
    if (reference) {
      throw;
    }
    return nullptr;
  }
}

// Obtaining a factory's service for a bundle that does not use it yet makes an object (a delayed
// component is constructed and activated), and a report must change nothing: such a service is
// listed from its registration instead.
bool obtainingMakesNothing(const cppmicroservices::BundleContext& context,
                           const cppmicroservices::ServiceReferenceU& reference) {
  if (!detail::isFactory(reference)) {
    return true;
  }
  const auto users = reference.GetUsingBundles();
  return std::find(users.begin(), users.end(), context.GetBundle()) != users.end();
}

// The stream block of one service; `reference` names a registration, see writeServiceLines.
void writeServiceBlock(std::ostream& out, cppmicroservices::BundleContext& context,
                       const cppmicroservices::ServiceReferenceU& reference) {
  out << "        Service id: " << reference.GetProperty(cppmicroservices::Constants::SERVICE_ID).ToString()
      << "\n";
  out << "            Classes:\n";
  // Held while the users are read, so this container's own bundle shows among them.
  cppmicroservices::InterfaceMapConstPtr services;
  if (obtainingMakesNothing(context, reference)) {
    services = obtainUnlessGone(context, reference);
    if (services) {
      for (const auto& [interfaceName, object] : *services) {
        if (object && interfaceName != detail::factoryMarker) {
          out << "               " << interfaceName << "\n";
        }
      }
    }
  } else {
    for (const auto& interfaceName : detail::interfaceNames(reference)) {
      out << "               " << interfaceName << "\n";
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

} // namespace

void MicroServicesContainer::printAllServices(std::stringstream& out) {
  printAllServices(static_cast<std::ostream&>(out));
}

void MicroServicesContainer::printAllServices(std::ostream& out) {
  const detail::MethodLock lock(mutex, *state);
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

// A bundle that stops meanwhile may hand out references whose services have gone; they are
// passed over, as a listing made a moment later would not show them.
void MicroServicesContainer::printBundleServices(std::stringstream& out, cppmicroservices::Bundle bundle) {
  printBundleServices(static_cast<std::ostream&>(out), std::move(bundle));
}

void MicroServicesContainer::printBundleServices(std::ostream& out, cppmicroservices::Bundle bundle) {
  const detail::MethodLock lock(mutex, *state);
  for (const auto& reference : detail::registeredServices(bundle)) {
    if (reference) {
      writeServiceBlock(out, context, reference);
    }
  }
}

void MicroServicesContainer::printService(std::stringstream& out,
                                          cppmicroservices::ServiceReference<void>& reference) {
  printService(static_cast<std::ostream&>(out), std::as_const(reference));
}

void MicroServicesContainer::printService(std::ostream& out,
                                          const cppmicroservices::ServiceReference<void>& reference) {
  const detail::MethodLock lock(mutex, *state);
  requireValid(reference);
  writeServiceBlock(out, context, reference);
}

void MicroServicesContainer::printAllServices() const {
  const detail::MethodLock lock(mutex, *state);
  const auto bundles = context.GetBundles();
  std::cout << "Manually loaded service types: " << std::endl;
  for (const auto& name : std::as_const(*state).serviceNames()) {
    std::cout << "  " << name << std::endl;
  }
  for (const auto& bundle : bundles) {
    std::cout << bundle.GetSymbolicName() << ":" << std::endl;
    printBundleServices(bundle, 2);
  }
}

void MicroServicesContainer::printBundleServices(const std::string& location, unsigned int indent) const {
  const detail::MethodLock lock(mutex, *state);
  for (auto bundle : context.GetBundles(location)) {
    if (bundle) {
      printBundleServices(bundle, indent);
    }
  }
}

void MicroServicesContainer::printBundleServices(cppmicroservices::Bundle bundle, unsigned int indent) const {
  const detail::MethodLock lock(mutex, *state);
  for (const auto& reference : detail::registeredServices(bundle)) {
    if (!reference) {
      continue;
    }
    const std::string users = detail::usersText(reference);
    std::cout << std::string(indent, ' ') << "Service: " << detail::interfaceNamesText(reference);
    if (!users.empty()) {
      std::cout << " (used by: " << users << ")";
    }
    std::cout << std::endl;
  }
}

void MicroServicesContainer::printService(cppmicroservices::ServiceReference<void>& reference) const {
  printService(std::as_const(reference));
}

void MicroServicesContainer::printService(const cppmicroservices::ServiceReference<void>& reference) const {
  const detail::MethodLock lock(mutex, *state);
  requireValid(reference);
  detail::writeServiceLines(reference);
}

void MicroServicesContainer::printServiceProperties(const std::string& name) {
  const detail::MethodLock lock(mutex, *state);
  for (const auto& reference : context.GetServiceReferences(name, "")) {
    if (reference) {
      detail::writeServiceLines(reference);
    }
  }
}

} // namespace relay::us_container
