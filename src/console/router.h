#pragma once

#include "console/console_state.h"
#include "console/responses.h"

#include <cstdint>
#include <optional>

namespace relay::us_container::console {

/// What the server does with a request: send `response`, or (when `stream`) open an event stream
/// that begins after the event `after`.
struct Reply {
  Response response;
  bool stream = false;
  std::optional<std::uint64_t> after;
};

/// Answers one parsed request. Never throws: a failure of the container or of rendering is a 500.
Reply route(ConsoleState& state, const Request& request) noexcept;

} // namespace relay::us_container::console
