#include "console/token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

namespace relay::us_container::console {

std::string makeToken() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    token.push_back(digits[byte >> 4U]);
    token.push_back(digits[byte & 0x0FU]);
  }
  return token;
}

bool sameSecret(std::string_view given, std::string_view secret) noexcept {
  // Every byte of the secret is compared whatever the given text holds.
  unsigned difference = given.size() == secret.size() ? 0U : 1U;
  for (std::size_t index = 0; index < secret.size(); ++index) {
    const auto wanted = static_cast<unsigned char>(secret[index]);
    const auto seen = index < given.size() ? static_cast<unsigned char>(given[index]) : 0U;
    difference |= static_cast<unsigned>(wanted ^ seen);
  }
  return difference == 0U;
}

} // namespace relay::us_container::console
