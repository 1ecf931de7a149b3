#pragma once

#include "cppmicroservices/FrameworkExport.h"

#include <cstdint>

namespace cppmicroservices {

using ListenerTokenId = std::uint64_t;

/// Names one listener added to a bundle context, for BundleContext::RemoveListener. Move-only; a
/// default-constructed or moved-from token tests false and names no listener.
class US_Framework_EXPORT ListenerToken {
public:
  ListenerToken();
  ListenerToken(const ListenerToken&) = delete;
  ListenerToken& operator=(const ListenerToken&) = delete;
  ListenerToken(ListenerToken&& other) noexcept;
  ListenerToken& operator=(ListenerToken&& other) noexcept;

  explicit operator bool() const;

private:
  friend class ServiceListeners;

  explicit ListenerToken(ListenerTokenId id);
  ListenerTokenId Id() const;

  ListenerTokenId tokenId;
};

} // namespace cppmicroservices
