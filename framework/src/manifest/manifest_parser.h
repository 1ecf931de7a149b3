#pragma once

#include <cppmicroservices/AnyMap.h>

#include <cstddef>
#include <string>

namespace cppmicroservices::detail {

/// Arrays and objects nested deeper than this are rejected rather than parsed.
constexpr std::size_t kMaxManifestDepth = 256;

/// Turns a bundle's manifest.json text into its headers: an AnyMap with case-insensitive keys.
/// Strings become std::string, true/false bool, integers that fit int int, other numbers double,
/// arrays std::vector<Any>, objects AnyMap (case-insensitive too). Nulls and integers too large for
/// int are left out, in objects and in arrays alike. Throws std::runtime_error saying what is wrong
/// when the text is not JSON, its top level is not an object, or it nests too deeply.
US_Framework_EXPORT AnyMap parseManifest(const std::string& json);

} // namespace cppmicroservices::detail
