#include <relay/us_container/output_text.h>

#include "text/utf8.h"

#include <array>

namespace relay::us_container {

namespace {

constexpr std::array<char, 16> hexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void appendHex(std::string& out, const char* prefix, unsigned char byte) {
  out += prefix;
  out += hexDigits[byte >> 4U];
  out += hexDigits[byte & 0x0fU];
}

} // namespace

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = detail::utf8SequenceAt(text, at);
    // C1 controls are U+0080 to U+009F: 0xc2 followed by 0x80 to 0x9f.
    const bool c1 = length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
    if (length == 0 || c1) {
      for (std::size_t index = at; index < at + (c1 ? 2 : 1); ++index) {
        appendHex(out, "\\x", static_cast<unsigned char>(text[index]));
      }
      at += c1 ? 2 : 1;
      continue;
    }
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      appendHex(out, "\\x", byte);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

bool isUtf8(std::string_view text) noexcept {
  return detail::isUtf8(text);
}

std::string percentEncoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '%') {
      out += c;
    } else {
      appendHex(out, "%", byte);
    }
  }
  return out;
}

} // namespace relay::us_container
