#pragma once

#include <relay/host_export.h>

#include <string>

namespace kit::i18n {

using ustring = std::basic_string<char16_t>;

/// UTF-8 to UTF-16. Throws std::invalid_argument naming the byte offset on invalid UTF-8
/// (bad lead or continuation bytes, overlong forms, surrogates, code points past U+10FFFF).
RELAY_HOST_EXPORT ustring to_ustring(const std::string& utf8);

/// UTF-16 to UTF-8. Throws std::invalid_argument on an unpaired surrogate.
RELAY_HOST_EXPORT std::string to_utf8(const ustring& utf16);

} // namespace kit::i18n
