#pragma once

#include <relay/host_export.h>

#include <bedrock/trust.h>
#include <kit/filesystem.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bedrock::cppmicroservices {

/// Hands the host's framework context to the installer; an invalid context withdraws it.
/// install() uses the context set last, from any thread.
RELAY_HOST_EXPORT void set_framework_context(::cppmicroservices::BundleContext context);
RELAY_HOST_EXPORT ::cppmicroservices::BundleContext framework_context();

/// Sets what install() checks before it installs a file, for every thread; until a host sets
/// anything, files that others could have written are installed with a warning and no digests
/// are asked for.
RELAY_HOST_EXPORT void set_trust(trust_settings settings);
RELAY_HOST_EXPORT trust_settings trust();

/// The log channel on which the directory install says what it passed over and why: a bundle
/// built for the other framework, and a bundle that the trust settings warn about or refuse, at
/// warning; everything else at trace.
inline constexpr const char* install_channel = "bedrock::install";

/// Why the directory install passes over the regular file `file` as no bundle of the framework
/// this host runs (a plain library, a program, a bundle built for the other framework), or
/// nothing for a bundle it would install. Throws std::system_error when the file cannot be read or
/// is no regular file (a FIFO, a socket or a device is never waited on).
RELAY_HOST_EXPORT std::optional<std::string> reason_not_a_bundle(const std::string& file);

/// The bundle name that the packaging of the bundle file `file` carries (the name both frameworks'
/// bundle functions build it under, its symbolic name), read without installing it; nothing for a
/// file that carries none. Throws std::system_error when the file cannot be read.
RELAY_HOST_EXPORT std::optional<std::string> packaged_bundle_name(const std::string& file);

/// Installs what `location` names into the host's framework and returns the installed bundles.
/// A directory: every bundle library directly in it, in file-name order; every other entry, and
/// every bundle that cannot be installed (unreadable, refused by the framework, such as a second
/// copy of an installed bundle), is passed over with its reason on `install_channel`. A file: that
/// bundle (a bare name may omit the platform's library prefix and suffix). The framework is given
/// canonical paths. Throws std::runtime_error when the path names nothing, when no context was
/// set, or when the framework refuses a bundle file named directly.
///
/// Before a bundle file is installed it is checked as trust_checks and the digests of trust()
/// say: a file that others could have written gets one warning record naming it and every reason
/// (warn), or is refused (enforce) as a file the framework refuses; a file that the digests do
/// not list with its content is refused whatever the policy. A refused file named directly throws
/// bedrock::untrusted_file, and so does one that is no regular file (a FIFO, a socket, a device:
/// never waited on). What is installed is what was checked: each file is opened once, walked to
/// without following a link unseen, and when a digest list is set or another writer is possible the
/// framework is given a private copy made from that descriptor (below the directory's
/// ".relay-watch"), whose location the bundle then has.
RELAY_HOST_EXPORT std::vector<::cppmicroservices::Bundle> install(kit::filesystem::path location);
/// install() with these settings in place of trust()'s.
RELAY_HOST_EXPORT std::vector<::cppmicroservices::Bundle> install(kit::filesystem::path location,
                                                                  const trust_settings& settings);

/// Installs a bundle file that this process copied from a descriptor it checked into a folder only
/// it can write (a private copy, such as fresh_copy() makes): its canonical path is given to the
/// framework without walking it again, as install() with trust_policy::off and no digests would
/// give it. Throws std::runtime_error when no context was set, std::filesystem::filesystem_error
/// when the copy is gone, and what the framework throws when it refuses the file.
RELAY_HOST_EXPORT std::vector<::cppmicroservices::Bundle>
install_checked_copy(const std::filesystem::path& copy);

/// A private copy of the bundle file `file` at a path never loaded before, for installing its
/// build anew: the loader hands out a library already loaded from a path again, so a file
/// rewritten in place would otherwise run its old code. `file` is checked as install() checks a
/// file named directly, under `settings`, and copied from the checked descriptor into the
/// installer's folder below its directory's ".relay-watch"; install the copy with
/// trust_policy::off and no digests, as what was checked is what was copied. Throws
/// bedrock::untrusted_file when the checks refuse the file or no copy can be made there.
RELAY_HOST_EXPORT std::filesystem::path fresh_copy(const std::filesystem::path& file,
                                                   const trust_settings& settings);
/// The bundle file that install() or fresh_copy() copied to `location` (its directory's canonical
/// path and its name there), or nothing when `location` is no copy of theirs.
RELAY_HOST_EXPORT std::optional<std::filesystem::path> copied_from(const std::string& location);
/// Removes the copy at `location` that install() or fresh_copy() made, once no bundle is installed
/// from it; any other path is left alone. Code loaded from it stays mapped.
RELAY_HOST_EXPORT void discard_copy(const std::string& location) noexcept;

} // namespace bedrock::cppmicroservices
