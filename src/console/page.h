#pragma once

#include "console/responses.h"

#include <string>

namespace relay::us_container::console {

/// The console's one page: its script and style inline under `nonce`, which the page's content
/// security policy alone allows; nothing is loaded from elsewhere.
Response pageResponse(const Request& request, const std::string& nonce);

} // namespace relay::us_container::console
