#pragma once

#include "console/console_state.h"
#include "console/responses.h"

#include <optional>

namespace relay::us_container::console {

/// What a request reaches: the page and health (open), a view (read) or an action.
enum class Access { open, read, action };

/// The refusal of a request that may not go on, or none: a `Host` that is not the server's own
/// (DNS rebinding) is 421, a missing or wrong token where one is needed 401, and an action from
/// another origin or site 403. Reads need the token as actions do, on loopback too.
std::optional<Response> refusal(const ServerSettings& settings, const Request& request, Access access);

/// Whether `host` (a Host field's value) names this server.
bool ownHost(const ServerSettings& settings, std::string_view host);

} // namespace relay::us_container::console
