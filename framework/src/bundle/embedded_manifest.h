#pragma once

#include <optional>
#include <string>

namespace cppmicroservices::detail {

/// What the build appended to a bundle library (see cmake/RelayEmbedManifest.cmake).
struct EmbeddedBundle {
  std::string manifest;
  /// The US_BUNDLE_NAME the library was built with; absent from trailers that carry none.
  std::optional<std::string> name;
};

/// The trailer of the library at `location`, or nothing when `location` is no regular file or
/// carries no manifest trailer.
std::optional<EmbeddedBundle> readEmbeddedBundle(const std::string& location);

} // namespace cppmicroservices::detail
