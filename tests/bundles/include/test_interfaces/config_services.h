#pragma once

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace config_test {

/// Registered by config_greeting and config_pool beside their managed service: every call they
/// had from ConfigurationAdmin, oldest first.
struct IConfigRecord {
  virtual ~IConfigRecord() = default;
  virtual std::vector<std::string> calls() const = 0;
};

inline const char* kindOf(const cppmicroservices::Any& value) {
  const auto& type = value.Type();
  if (type == typeid(std::string)) {
    return "string";
  }
  if (type == typeid(bool)) {
    return "bool";
  }
  if (type == typeid(int)) {
    return "int";
  }
  if (type == typeid(double)) {
    return "double";
  }
  if (type == typeid(std::vector<cppmicroservices::Any>)) {
    return "vector";
  }
  if (type == typeid(cppmicroservices::AnyMap)) {
    return "map";
  }
  return "other";
}

/// The properties as "key:kind=json" in key order, ", " between them; "{}" for none.
inline std::string describe(const cppmicroservices::AnyMap& properties) {
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& [key, value] : properties) {
    parts.emplace_back(key, std::string(kindOf(value)) + "=" + value.ToJSON());
  }
  std::sort(parts.begin(), parts.end());
  std::string text;
  for (const auto& [key, value] : parts) {
    text += (text.empty() ? "" : ", ") + key + ":" + value;
  }
  return text.empty() ? "{}" : text;
}

} // namespace config_test
