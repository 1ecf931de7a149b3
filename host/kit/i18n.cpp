/*
 * Converts strictly between UTF-8 and UTF-16: malformed input throws instead of yielding a
 * replacement character, so converted text survives the way back unchanged. Each direction walks
 * its input once, rebuilds one code point at a time and passes it to an append helper, save for
 * ASCII bytes, which are copied directly. The helpers check nothing; the loops keep surrogates and
 * values past U+10FFFF from them.
 */
#include <kit/i18n.h>

#include <cstddef>
#include <stdexcept>

namespace kit::i18n {

namespace {

[[noreturn]] void invalid_utf8(const char* what, std::size_t offset) {
  throw std::invalid_argument(std::string("invalid UTF-8: ") + what + " at byte " + std::to_string(offset));
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

void append_utf16(ustring& out, char32_t code_point) {
  if (code_point < 0x10000U) {
    out.push_back(static_cast<char16_t>(code_point));
  } else {
    // U+1F600 leaves the offset 0xF600: its upper ten bits 0x3D and lower ten 0x200 give D83D
    // DE00.
    const char32_t offset = code_point - 0x10000U;
    out.push_back(static_cast<char16_t>(0xD800U + (offset >> 10U)));
    out.push_back(static_cast<char16_t>(0xDC00U + (offset & 0x3FFU)));
  }
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80U) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800U) {
    out.push_back(static_cast<char>(0xC0U | (code_point >> 6U)));
    out.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
  } else if (code_point < 0x10000U) {
    // Four, six and six bits: U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0U | (code_point >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (code_point >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((code_point >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
  }
}

} // namespace

ustring to_ustring(const std::string& utf8) {
  ustring out;
  // Enough for the whole result, since no sequence yields more units than it has bytes.
  out.reserve(utf8.size());
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80U) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2U && lead <= 0xDFU) {
      length = 2;
      code_point = lead & 0x1FU;
      minimum = 0x80U;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
      length = 3;
      code_point = lead & 0x0FU;
      minimum = 0x800U;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
      length = 4;
      code_point = lead & 0x07U;
      minimum = 0x10000U;
    } else if (lead == 0xC0U || lead == 0xC1U) {
      invalid_utf8("overlong sequence", i);
    } else if (is_continuation(lead)) {
      invalid_utf8("unexpected continuation byte", i);
    } else {
      invalid_utf8("invalid lead byte", i);
    }
    for (std::size_t k = 1; k < length; ++k) {
      // Truncation is reported at the lead byte, a wrong byte at its own offset.
      if (i + k >= size) {
        invalid_utf8("truncated sequence", i);
      }
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if (!is_continuation(next)) {
        invalid_utf8("missing continuation byte", i + k);
      }
      code_point = (code_point << 6U) | (next & 0x3FU);
    }
    // Catches the overlong forms whose lead byte is valid: E0 80 80 decodes to 0, below 0x800.
    if (code_point < minimum) {
      invalid_utf8("overlong sequence", i);
    }
    if (code_point >= 0xD800U && code_point <= 0xDFFFU) {
      invalid_utf8("encoded surrogate", i);
    }
    // Lead byte F4 still admits too much: F4 90 80 80 decodes to 0x110000.
    if (code_point > 0x10FFFFU) {
      invalid_utf8("code point beyond U+10FFFF", i);
    }
    append_utf16(out, code_point);
    i += length;
  }
  return out;
}

std::string to_utf8(const ustring& utf16) {
  std::string out;
  // Only a starting size; a single unit can need three bytes, and the string then grows.
  out.reserve(utf16.size());
  const std::size_t size = utf16.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800U && unit <= 0xDBFFU) {
      if (i + 1 >= size || utf16[i + 1] < 0xDC00U || utf16[i + 1] > 0xDFFFU) {
        throw std::invalid_argument("invalid UTF-16: unpaired high surrogate at unit " + std::to_string(i));
      }
      const char32_t high = unit - 0xD800U;
      const char32_t low = utf16[i + 1] - 0xDC00U;
      // D83D DE00 gives high 0x3D and low 0x200, hence U+1F600.
      append_utf8(out, 0x10000U + ((high << 10U) | low));
      // Steps over the low surrogate just used, which the next pass would otherwise reject as
      // unpaired.
      ++i;
    } else if (unit >= 0xDC00U && unit <= 0xDFFFU) {
      throw std::invalid_argument("invalid UTF-16: unpaired low surrogate at unit " + std::to_string(i));
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

} // namespace kit::i18n
