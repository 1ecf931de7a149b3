#pragma once

#include <bedrock/log.h>

namespace relay::us_container::detail {

/// The library's one diagnostic channel, "relay::us_container". It lives from library load to
/// unload; nothing may log through it during static initialization.
extern bedrock::log::basic_diagnostic_logger<char> logChannel;

} // namespace relay::us_container::detail
