#pragma once

#include <relay/host_export.h>

#include <kit/filesystem.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>

#include <optional>
#include <string>
#include <vector>

namespace bedrock::cppmicroservices {

/// Hands the host's framework context to the installer; an invalid context withdraws it.
/// install() uses the context set last, from any thread.
RELAY_HOST_EXPORT void set_framework_context(::cppmicroservices::BundleContext context);
RELAY_HOST_EXPORT ::cppmicroservices::BundleContext framework_context();

/// The log channel on which the directory install says what it passed over and why: a bundle
/// built for the other framework at warning, everything else at trace.
inline constexpr const char* install_channel = "bedrock::install";

/// Why the directory install passes over the regular file `file` as no bundle of the framework
/// this host runs (a plain library, a program, a bundle built for the other framework), or
/// nothing for a bundle it would install. Throws std::system_error when the file cannot be read.
RELAY_HOST_EXPORT std::optional<std::string> reason_not_a_bundle(const std::string& file);

/// Installs what `location` names into the host's framework and returns the installed bundles.
/// A directory: every bundle library directly in it, in file-name order; every other entry, and
/// every bundle that cannot be installed (unreadable, refused by the framework, such as a second
/// copy of an installed bundle), is passed over with its reason on `install_channel`. A file: that
/// bundle (a bare name may omit the platform's library prefix and suffix). The framework is given
/// canonical paths. Throws std::runtime_error when the path names nothing, when no context was
/// set, or when the framework refuses a bundle file named directly.
RELAY_HOST_EXPORT std::vector<::cppmicroservices::Bundle> install(kit::filesystem::path location);

} // namespace bedrock::cppmicroservices
