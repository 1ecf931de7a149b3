#pragma once

#include <string>
#include <string_view>

namespace relay::us_container::console {

/// 32 bytes of the system's random source as 64 hexadecimal digits. Throws when the source fails.
std::string makeToken();

/// Whether `given` equals `secret`, in a time that depends on their lengths only.
bool sameSecret(std::string_view given, std::string_view secret) noexcept;

} // namespace relay::us_container::console
