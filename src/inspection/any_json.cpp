#include "inspection/any_json.h"

#include "text/json_output.h"

#include <cppmicroservices/AnyMap.h>

#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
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

// Numbers keep their kind, so that a script reads 3 as a number and "3" as text.
template <class... Numbers> bool numberOf(const Any& value, nlohmann::json& out) {
  return ((holds<Numbers>(value) ? (out = held<Numbers>(value), true) : false) || ...);
}

// A value that holds others, as the members it holds: with their keys for a map.
struct Members {
  bool map = false;
  std::vector<std::pair<const std::string*, const Any*>> members;
};

template <class Map> Members membersOfMap(const Map& map) {
  Members members{true, {}};
  for (const auto& [key, member] : map) {
    members.members.emplace_back(&key, &member);
  }
  return members;
}

std::optional<Members> membersOf(const Any& value) {
  if (holds<std::vector<Any>>(value)) {
    Members members;
    for (const auto& element : held<std::vector<Any>>(value)) {
      members.members.emplace_back(nullptr, &element);
    }
    return members;
  }
  if (holds<cppmicroservices::AnyMap>(value)) {
    return membersOfMap(held<cppmicroservices::AnyMap>(value));
  }
  if (holds<std::map<std::string, Any>>(value)) {
    return membersOfMap(held<std::map<std::string, Any>>(value));
  }
  return std::nullopt;
}

// A value that holds no others as JSON; a list of strings counts as one.
nlohmann::json leafJson(const Any& value) {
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
  if (holds<std::vector<std::string>>(value)) {
    return held<std::vector<std::string>>(value);
  }
  return value.ToStringNoExcept();
}

std::string compactText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The compact JSON text of a value of any depth, with a stack of its own rather than the call
// stack, which a manifest nested thousands of levels would overflow.
std::string compactJsonOf(const Any& value) {
  struct Open {
    Members members;
    std::size_t next = 0;
  };
  std::string text;
  std::vector<Open> open;
  const auto write = [&](const Any& item) {
    if (auto members = membersOf(item)) {
      text += members->map ? '{' : '[';
      open.push_back({std::move(*members), 0});
    } else {
      text += compactText(leafJson(item));
    }
  };
  write(value);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.members.members.size()) {
      text += top.members.map ? '}' : ']';
      open.pop_back();
      continue;
    }
    const auto [key, member] = top.members.members[top.next];
    if (top.next++ > 0) {
      text += ',';
    }
    if (key != nullptr) {
      text += compactText(*key) + ':';
    }
    write(*member);
  }
  return text;
}

nlohmann::json jsonValueAt(const Any& value, int depth) {
  const auto members = membersOf(value);
  if (!members) {
    return leafJson(value);
  }
  if (depth >= maxJsonDepth) {
    return {{"cutAtDepth", maxJsonDepth}, {"compactJson", compactJsonOf(value)}};
  }
  nlohmann::json out = members->map ? nlohmann::json::object() : nlohmann::json::array();
  for (const auto& [key, member] : members->members) {
    if (key != nullptr) {
      out[*key] = jsonValueAt(*member, depth + 1);
    } else {
      out.push_back(jsonValueAt(*member, depth + 1));
    }
  }
  return out;
}

} // namespace

nlohmann::json toJsonValue(const Any& value) {
  return jsonValueAt(value, 0);
}

nlohmann::json toJsonValue(const Any& value, int depth) {
  return jsonValueAt(value, depth);
}

nlohmann::json parsedOrText(const std::string& text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    return text;
  }
  return parsed;
}

} // namespace relay::us_container::detail
