#include "text/json_writer.h"

#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace relay::us_container::detail {

bool isUtf8From(std::string_view text) noexcept {
  return isUtf8(text);
}

std::string replacedStringLiteral(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string doubleText(double value) {
  return nlohmann::json(value).dump();
}

} // namespace relay::us_container::detail
