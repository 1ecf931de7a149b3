#include "text/json_writer.h"

#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace relay::us_container::detail {

bool isUtf8Text(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) {
      return isUtf8(text.substr(at));
    }
  }
  return true;
}

std::string replacedStringLiteral(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string doubleText(double value) {
  return nlohmann::json(value).dump();
}

} // namespace relay::us_container::detail
