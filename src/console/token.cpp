#include "console/token.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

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
  // Digests have one size whatever the texts: comparing them costs the same wherever the given
  // text differs and whether it is shorter or longer than the secret, and hashing either text
  // costs what its own length asks, nothing that depends on the other.
  std::array<unsigned char, SHA256_DIGEST_LENGTH> givenDigest{};
  std::array<unsigned char, SHA256_DIGEST_LENGTH> secretDigest{};
  const bool hashed = SHA256(reinterpret_cast<const unsigned char*>(given.data()), given.size(),
                             givenDigest.data()) != nullptr;
  const bool secretHashed = SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                                   secretDigest.data()) != nullptr;
  const bool same = CRYPTO_memcmp(givenDigest.data(), secretDigest.data(), givenDigest.size()) == 0;
  return hashed && secretHashed && same;
}

} // namespace relay::us_container::console
