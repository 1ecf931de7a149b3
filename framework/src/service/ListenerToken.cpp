/*
 * Carries a listener id in which 0 means none; a move hands the id over and leaves the source at
 * 0, so the source then converts to false.
 */
#include <cppmicroservices/ListenerToken.h>

#include <utility>

namespace cppmicroservices {

ListenerToken::ListenerToken() : tokenId(0) {}

ListenerToken::ListenerToken(ListenerTokenId id) : tokenId(id) {}

ListenerToken::ListenerToken(ListenerToken&& other) noexcept : tokenId(std::exchange(other.tokenId, 0)) {}

ListenerToken& ListenerToken::operator=(ListenerToken&& other) noexcept {
  // Moving a token onto itself keeps its id, because the old value is written back after the
  // exchange.
  tokenId = std::exchange(other.tokenId, 0);
  return *this;
}

ListenerToken::operator bool() const {
  return tokenId != 0;
}

ListenerTokenId ListenerToken::Id() const {
  return tokenId;
}

} // namespace cppmicroservices
