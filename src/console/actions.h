#pragma once

#include "console/console_state.h"
#include "console/responses.h"

#include <string>

namespace relay::us_container::console {

/// Whether `action` names one: start, stop, restart, reload, unload, load-service, unload-service.
bool knownAction(const std::string& action);

/// Runs the action through the container's own method, with the name from the JSON body
/// {"name": "..."}; answers with {"action", "name", "ok", "error", "records"}, the records being
/// those the action wrote on this thread, and publishes the outcome as an "action" event.
Response runAction(ConsoleState& state, const Request& request, const std::string& action);

} // namespace relay::us_container::console
