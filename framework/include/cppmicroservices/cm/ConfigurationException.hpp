#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace cppmicroservices::service::cm {

/// What a ManagedService or ManagedServiceFactory throws from Updated when it cannot take the
/// properties: the reason and, if known, the property at fault.
class ConfigurationException : public std::runtime_error {
public:
  ConfigurationException(std::string rsn, std::string prop = "")
      : std::runtime_error(describe(rsn, prop)), reason_(std::move(rsn)), property_(std::move(prop)) {}
  ~ConfigurationException() noexcept override = default;

  std::string GetReason() const { return reason_; }
  std::string GetProperty() const { return property_; }

private:
  static std::string describe(const std::string& reason, const std::string& property) {
    std::string text = "ConfigurationException due to " + reason;
    if (!property.empty()) {
      text += " (with property: " + property + ")";
    }
    return text;
  }

  std::string reason_;
  std::string property_;
};

} // namespace cppmicroservices::service::cm
