#pragma once

#include "console/console_state.h"
#include "console/router.h"
#include <relay/us_container/bundle_actions.h>

#include <string_view>
#include <vector>

namespace relay::us_container::console {

/// What an action's body names: nothing, a bundle by its id ({"id": N}) or a text ({"name": "..."}).
enum class Needs { nothing, bundleId, name };

/// What an action asks of the container, on the worker's thread: the outcome, true only when what
/// was asked holds afterwards.
struct ActionCall {
  MicroServicesContainer& container;
  long id = 0;
  std::string name;
};

struct Action {
  std::string_view name;
  Needs needs;
  ActionOutcome (*call)(const ActionCall& call);
};

/// Every action of the console, in one table.
const std::vector<Action>& actions();
/// The action of that name, or none.
const Action* findAction(std::string_view name);

/// Hands the action, with what its body names, to the console's worker and answers with
/// {"action", "id" or "name", "ok", "reason", "records"} once it is done: 200 when it holds, 409
/// when not, the records being those it wrote on the worker's thread. Past the limits'
/// actionAnswer it answers 202 with "running": true; the action goes on, and its outcome comes as
/// an "action" event in any case.
Reply runAction(ConsoleState& state, const Request& request, const Action& action);

} // namespace relay::us_container::console
