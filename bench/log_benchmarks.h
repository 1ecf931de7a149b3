#pragma once

namespace relay::bench {

/// checkFilter on a 10-element list with the channel's severities disabled and enabled, and one
/// message of a disabled severity.
void registerLogBenchmarks();

} // namespace relay::bench
