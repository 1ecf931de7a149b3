#pragma once

#include <cstddef>
#include <string_view>

namespace relay::us_container::detail {

/// The length of the well-formed UTF-8 sequence at `at` in `text` (1 to 4); 0 when the bytes there
/// are not one (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at) noexcept;

/// Whether all of `text` is well-formed UTF-8.
bool isUtf8(std::string_view text) noexcept;

} // namespace relay::us_container::detail
