#pragma once

#include <string>
#include <string_view>

namespace relay::us_container::console {

/// 32 bytes of the system's random source as 64 hexadecimal digits. Throws when the source fails.
std::string makeToken();

/// Whether `given` equals `secret`, by their SHA-256 digests: the cost depends on each text's own
/// length, never on where they differ or on how their lengths compare.
bool sameSecret(std::string_view given, std::string_view secret) noexcept;

} // namespace relay::us_container::console
