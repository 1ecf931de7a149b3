#pragma once

namespace example_host {

/// Sends the records of the container's channel to standard error, one line per record with its
/// severity, and enables the severities in `mask` on that channel.
void enableConsoleLog(int mask);

/// The name of a severity as the console lines show it.
const char* severityName(int severity);

} // namespace example_host
