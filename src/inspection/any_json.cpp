#include "inspection/any_json.h"

#include <cppmicroservices/AnyMap.h>

#include <map>
#include <typeinfo>
#include <vector>

namespace relay::us_container::detail {

namespace {

using cppmicroservices::Any;

template <class T> bool holds(const Any& value) {
  return value.Type() == typeid(T);
}

template <class T> const T& held(const Any& value) {
  return cppmicroservices::ref_any_cast<T>(value);
}

template <class Map> nlohmann::json objectOf(const Map& map) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, member] : map) {
    object[key] = toJsonValue(member);
  }
  return object;
}

// Numbers keep their kind, so that a script reads 3 as a number and "3" as text.
template <class... Numbers> bool numberOf(const Any& value, nlohmann::json& out) {
  return ((holds<Numbers>(value) ? (out = held<Numbers>(value), true) : false) || ...);
}

} // namespace

nlohmann::json toJsonValue(const Any& value) {
  if (value.Empty()) {
    return nullptr;
  }
  if (holds<std::string>(value)) {
    return held<std::string>(value);
  }
  if (holds<bool>(value)) {
    return held<bool>(value);
  }
  nlohmann::json number;
  if (numberOf<int, long, long long, unsigned, unsigned long, unsigned long long, short, unsigned short,
               double, float>(value, number)) {
    return number;
  }
  if (holds<std::vector<Any>>(value)) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& element : held<std::vector<Any>>(value)) {
      array.push_back(toJsonValue(element));
    }
    return array;
  }
  if (holds<std::vector<std::string>>(value)) {
    return held<std::vector<std::string>>(value);
  }
  if (holds<cppmicroservices::AnyMap>(value)) {
    return objectOf(held<cppmicroservices::AnyMap>(value));
  }
  if (holds<std::map<std::string, Any>>(value)) {
    return objectOf(held<std::map<std::string, Any>>(value));
  }
  return value.ToStringNoExcept();
}

nlohmann::json parsedOrText(const std::string& text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    return text;
  }
  return parsed;
}

} // namespace relay::us_container::detail
