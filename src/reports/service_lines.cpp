#include "reports/service_lines.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/Constants.h>

#include <iostream>
#include <sstream>

namespace relay::us_container::detail {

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

void writeServiceLines(const cppmicroservices::ServiceReferenceU& reference) {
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

} // namespace relay::us_container::detail
