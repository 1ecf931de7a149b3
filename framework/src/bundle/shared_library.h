#pragma once

#include <string>

namespace cppmicroservices::detail {

/// Loads the library at `location` with its symbols kept local; throws std::runtime_error with
/// the loader's reason. Never unloaded (see BundlePrivate::library).
void* loadLibrary(const std::string& location);
/// The address of `name` in `library`, or null.
void* findSymbol(void* library, const std::string& name);

} // namespace cppmicroservices::detail
