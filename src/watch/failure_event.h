#pragma once

#include <relay/us_container/DirectoryWatcher.h>

#include <exception>
#include <string>

namespace relay::us_container::detail {

/// The event for `error`, which kept the bundle `name` (empty where not known) of `file` from
/// being copied, installed or started: refused, with the reasons, for a file that the trust checks
/// or the digests turned away (bedrock::untrusted_file); failed, with what went wrong, otherwise.
WatchEvent failureEvent(const std::string& file, const std::string& name, const std::exception_ptr& error);

} // namespace relay::us_container::detail
