#include "text/json_output.h"

#include <relay/us_container/output_text.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace relay::us_container::detail {

namespace {

bool notUtf8(const nlohmann::json& value) {
  return value.is_string() && !isUtf8(value.get_ref<const std::string&>());
}

nlohmann::json bytesOf(const nlohmann::json& value) {
  return notUtf8(value) ? nlohmann::json(percentEncoded(value.get_ref<const std::string&>()))
                        : nlohmann::json(nullptr);
}

void addNameBytes(nlohmann::json& value) {
  if (value.is_array()) {
    for (auto& element : value) {
      addNameBytes(element);
    }
    return;
  }
  if (!value.is_object()) {
    return;
  }
  std::vector<std::pair<std::string, nlohmann::json>> added;
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (notUtf8(*member)) {
      added.emplace_back(member.key() + "Bytes", bytesOf(*member));
    } else if (member->is_array() && std::any_of(member->begin(), member->end(), notUtf8)) {
      nlohmann::json bytes = nlohmann::json::array();
      for (const auto& element : *member) {
        bytes.push_back(bytesOf(element));
      }
      added.emplace_back(member.key() + "Bytes", std::move(bytes));
    }
    addNameBytes(*member);
  }
  for (auto& [key, bytes] : added) {
    value.emplace(key, std::move(bytes));
  }
}

void compactDeep(nlohmann::json& value, int depth) {
  if (!value.is_structured()) {
    return;
  }
  if (depth >= maxJsonDepth) {
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    value = {{"cutAtDepth", maxJsonDepth}, {"compactJson", std::move(text)}};
    return;
  }
  for (auto& element : value) {
    compactDeep(element, depth + 1);
  }
}

} // namespace

std::string jsonOutputText(nlohmann::json document, int indent) {
  compactDeep(document, 0);
  addNameBytes(document);
  return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace relay::us_container::detail
