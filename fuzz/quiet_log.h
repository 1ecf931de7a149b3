#pragma once

namespace relay::fuzz {

/// Enables every severity of the container's log channel and sends its records to a sink that
/// drops them, so that composing each message runs without writing anything.
void enableDiscardedLogging();

} // namespace relay::fuzz
