#pragma once

#include "core/log_channel.h"

#include <bedrock/log.h>

#include <ostream>
#include <type_traits>

namespace relay::us_container::detail {

/// Writes one message part. A callable part is invoked only here, once the record is known to be
/// written: either it writes into the stream itself, or it returns what is to be written.
template <class CharT, class Part> void writePart(std::basic_ostream<CharT>& out, const Part& part) {
  if constexpr (std::is_invocable_v<const Part&, std::basic_ostream<CharT>&>) {
    part(out);
  } else if constexpr (std::is_invocable_v<const Part&>) {
    out << part();
  } else {
    out << part;
  }
}

/// Writes `parts` in order, with nothing between or after them, as one record of `logger` at
/// `severity`. Nothing of the message is evaluated unless the logger takes the record.
template <class Logger, class... Parts> void logTo(Logger& logger, int severity, const Parts&... parts) {
  if (!logger.enabled(severity)) {
    return;
  }
  logger.write(severity, [&](auto& out) { (writePart(out, parts), ...); });
}

/// Writes one message to the library's channel; see logTo.
template <class... Parts> void log(int severity, const Parts&... parts) {
  logTo(logChannel, severity, parts...);
}

} // namespace relay::us_container::detail
