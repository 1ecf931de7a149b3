#pragma once

#include <optional>
#include <string>

namespace cppmicroservices::detail {

/// The manifest text appended to a bundle library by the build (see cmake/RelayEmbedManifest.cmake),
/// or nothing when `location` is no regular file or carries no manifest trailer.
std::optional<std::string> readEmbeddedManifest(const std::string& location);

} // namespace cppmicroservices::detail
