#pragma once

#include "console/console_state.h"
#include "console/responses.h"
#include "console/router.h"

namespace relay::us_container::console {

/// The snapshot as JSON, with the field "Relay-Last-Event-Id" naming the last event before it, so
/// that a client's event stream can go on from there without a gap.
Reply snapshotView(ConsoleState& state, const Request& request);
/// One bundle or service of the snapshot by id (404 when there is none); a bundle comes with its
/// filter's explanation as text too.
Reply bundleView(ConsoleState& state, const Request& request, long id);
Reply serviceView(ConsoleState& state, const Request& request, long id);
/// The dependency graph as DOT text or as SVG.
Reply graphView(ConsoleState& state, const Request& request, bool svg);
/// The kept log records, oldest first.
Response logView(ConsoleState& state, const Request& request);
/// The counters with the latest snapshot's gauges; it never waits for a newer snapshot.
Response metricsView(ConsoleState& state, const Request& request);
/// The framework's configurations ({"available": false, ...} without a ConfigurationAdmin), read
/// from the service itself: it never waits for the container or a snapshot.
Response configurationsView(ConsoleState& state, const Request& request);
Response healthView(ConsoleState& state, const Request& request);

} // namespace relay::us_container::console
