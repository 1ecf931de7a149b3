#pragma once

#include "console/console_state.h"
#include "console/request_guard.h"
#include "console/responses.h"

#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace relay::us_container::console {

/// An answer that comes later, from a thread that may wait on the container.
struct Deferred {
  /// Starts the work; it calls `done` once, on any thread, with the answer.
  std::function<void(std::function<void(Response)> done)> begin;
  /// How long the connection waits for `done`.
  std::chrono::milliseconds bound{0};
  /// The answer once the bound passed first; called on the connection's strand.
  std::function<Response()> late;
};

/// What the server does with a request: send `response`, wait for `deferred`, or (when `stream`)
/// open an event stream that begins after the event `after`.
struct Reply {
  Response response;
  bool stream = false;
  std::optional<std::uint64_t> after;
  std::optional<Deferred> deferred;
};

/// How a route's path is matched: the whole path, or a prefix and then an id (digits) or an
/// action's name.
enum class PathMatch { exact, id, action };

/// One route: a request for `path` with `method` needs `access` and is answered by `handler`,
/// which gets the path's id or action name (empty for an exact path).
struct Route {
  std::string_view path;
  PathMatch match;
  boost::beast::http::verb method;
  Access access;
  Reply (*handler)(ConsoleState& state, const Request& request, std::string_view rest);
};

/// Every route of the console, in one table.
const std::vector<Route>& routes();

/// Answers one parsed request. Never throws: a failure of the container or of rendering is a 500.
Reply route(ConsoleState& state, const Request& request) noexcept;

} // namespace relay::us_container::console
