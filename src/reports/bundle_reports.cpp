#include <relay/us_container/MicroServicesContainer.h>

#include "core/container_lock.h"
#include "reports/service_lines.h"

#include <cppmicroservices/AnyMap.h>

#include <iomanip>
#include <iostream>

namespace relay::us_container {

std::string MicroServicesContainer::getMicroServicesString() {
  // No lock here: each half locks for itself, so another thread may run between them.
  const detail::ContainerState::CallScope call(*state);
  std::stringstream out;
  printAllBundles(out);
  printAllServices(out);
  return out.str();
}

void MicroServicesContainer::printAllBundles(std::stringstream& out) {
  const detail::MethodLock lock(mutex, *state);
  out << "Bundles:\n";
  for (const auto& location : listManuallyLoadedBundles()) {
    for (const auto& bundle : context.GetBundles(location)) {
      out << "    " << bundle.GetSymbolicName() << ", " << bundle.GetBundleId() << ", " << bundle.GetState()
          << "\n";
      for (const auto& [key, value] : bundle.GetHeaders()) {
        out << "        " << key << " = " << value.ToString() << "\n";
      }
    }
  }
}

void MicroServicesContainer::printAllBundles() const {
  const detail::MethodLock lock(mutex, *state);
  const auto bundles = context.GetBundles();
  std::cout << " Id  | " << std::setw(40) << "Library"
            << " | " << std::setw(40) << "Name"
            << " | "
            << "Status" << std::endl;
  // The rule goes out unflushed; the next row's std::endl flushes it.
  std::cout << "------------------------------------------------------------------------------------------\n";
  for (const auto& bundle : bundles) {
    std::cout << std::setw(4) << bundle.GetBundleId() << " | " << std::setw(40) << bundle.GetSymbolicName()
              << " | " << bundle.GetState() << std::endl;
  }
}

void MicroServicesContainer::printBundleProperties(const std::string& location) const {
  const detail::MethodLock lock(mutex, *state);
  for (auto bundle : context.GetBundles(location)) {
    if (!bundle) {
      continue;
    }
    std::cout << std::setw(3) << bundle.GetBundleId() << " | " << bundle.GetSymbolicName() << " | "
              << bundle.GetState() << std::endl;

    auto inUse = bundle.GetServicesInUse();
    if (inUse.empty()) {
      std::cout << "No services in use." << std::endl;
    } else {
      std::cout << "Services in use:" << std::endl;
      // One that went away meanwhile is passed over; see printBundleServices.
      for (const auto& reference : inUse) {
        if (reference) {
          detail::writeServiceLines(reference);
        }
      }
    }

    std::cout << "Properties:" << std::endl;
    const cppmicroservices::AnyMap headers = bundle.GetHeaders();
    for (const auto& [key, value] : headers) {
      std::cout << "  " << key << ": " << value.ToString() << std::endl;
    }
  }
}

} // namespace relay::us_container
