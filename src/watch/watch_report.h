#pragma once

#include <relay/us_container/DirectoryWatcher.h>

#include <functional>
#include <vector>

namespace relay::us_container::detail {

/// Writes each event as one record of the container's channel, then hands it to `onEvent`
/// (which may be empty); what the handler throws is logged and dropped.
void report(const std::vector<WatchEvent>& events, const std::function<void(const WatchEvent&)>& onEvent);

} // namespace relay::us_container::detail
