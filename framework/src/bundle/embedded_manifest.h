#pragma once

#include <map>
#include <optional>
#include <string>

namespace cppmicroservices::detail {

/// What the build put in a bundle library (see cmake/RelayEmbedManifest.cmake).
struct EmbeddedBundle {
  std::string manifest;
  /// The US_BUNDLE_NAME the library was built with; absent from trailers that carry none.
  std::optional<std::string> name;
  /// The resources given to the bundle functions, by their path within the bundle.
  std::map<std::string, std::string> resources;
};

/// The manifest blocks of the library at `location`, from a trailer at the end of the file or else
/// from its ELF section "relay_bundle"; nothing when `location` is no regular file or carries
/// neither.
std::optional<EmbeddedBundle> readEmbeddedBundle(const std::string& location);

} // namespace cppmicroservices::detail
