#pragma once

#include <cstddef>
#include <string>

namespace relay::us_container::detail {

/// The deepest nesting of `&`, `|` and `!` that a service filter may have.
inline constexpr std::size_t kMaxFilterDepth = 256;

/// Throws `std::invalid_argument` when the LDAP filter `filter` nests `&`, `|` and `!` deeper than
/// kMaxFilterDepth. A parser that recurses once per level would run out of stack on such a
/// text, so it is refused before any framework sees it. Nothing else of the filter is checked.
void requireFilterDepthWithinLimit(const std::string& filter);

} // namespace relay::us_container::detail
