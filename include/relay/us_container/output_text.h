#pragma once

#include <relay/us_container/export.h>

#include <string>
#include <string_view>

namespace relay::us_container {

/// `text` fit for one line on a terminal: line breaks and tabs as \n, \r and \t, every other
/// control character (C0, DEL and C1) and every byte that is not part of well-formed UTF-8 as
/// \xHH, so that a name cannot end the line or send the terminal a command. Anything else is
/// kept, backslashes included.
RELAY_US_CONTAINER_EXPORT std::string printableText(std::string_view text);

/// Whether all of `text` is well-formed UTF-8, which JSON text must be.
RELAY_US_CONTAINER_EXPORT bool isUtf8(std::string_view text) noexcept;

/// The exact bytes of `text` in ASCII: printable ASCII as it is, "%" and every other byte as %HH
/// (what a URL decoder such as Python's urllib.parse.unquote_to_bytes reads back). Every JSON
/// output writes a string that is not UTF-8 with replacement characters and beside it, under the
/// member's name with "Bytes" appended, this form of its exact bytes.
RELAY_US_CONTAINER_EXPORT std::string percentEncoded(std::string_view text);

} // namespace relay::us_container
