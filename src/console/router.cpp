#include "console/router.h"

#include "console/actions.h"
#include "console/page.h"
#include "console/read_views.h"
#include "console/token.h"

#include <boost/beast/http/field.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <utility>

namespace relay::us_container::console {

namespace http = boost::beast::http;

namespace {

// Digits only, so that "+1", " 1" and "1e3" are no ids.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

Reply answer(Response response) {
  return Reply{std::move(response), false, std::nullopt, std::nullopt};
}

Reply pageRoute(ConsoleState&, const Request& request, std::string_view) {
  return answer(pageResponse(request, makeToken().substr(0, 32)));
}

Reply healthRoute(ConsoleState& state, const Request& request, std::string_view) {
  return answer(healthView(state, request));
}

Reply metricsRoute(ConsoleState& state, const Request& request, std::string_view) {
  return answer(metricsView(state, request));
}

Reply snapshotRoute(ConsoleState& state, const Request& request, std::string_view) {
  return snapshotView(state, request);
}

Reply bundleRoute(ConsoleState& state, const Request& request, std::string_view id) {
  return bundleView(state, request, static_cast<long>(*number(id)));
}

Reply serviceRoute(ConsoleState& state, const Request& request, std::string_view id) {
  return serviceView(state, request, static_cast<long>(*number(id)));
}

Reply dotRoute(ConsoleState& state, const Request& request, std::string_view) {
  return graphView(state, request, false);
}

Reply svgRoute(ConsoleState& state, const Request& request, std::string_view) {
  return graphView(state, request, true);
}

Reply logsRoute(ConsoleState& state, const Request& request, std::string_view) {
  return answer(logView(state, request));
}

Reply configurationsRoute(ConsoleState& state, const Request& request, std::string_view) {
  return answer(configurationsView(state, request));
}

Reply eventsRoute(ConsoleState&, const Request& request, std::string_view) {
  Reply reply{Response{}, true, std::nullopt, std::nullopt};
  if (request.count("Last-Event-ID") > 0) {
    reply.after = number(request["Last-Event-ID"]);
    if (!reply.after) {
      return answer(errorResponse(request, http::status::bad_request, "Last-Event-ID must be an event's id"));
    }
  }
  return reply;
}

Reply actionRoute(ConsoleState& state, const Request& request, std::string_view action) {
  if (state.options.readOnly) {
    return answer(errorResponse(request, http::status::forbidden, "the console is read-only"));
  }
  return runAction(state, request, *findAction(action));
}

// The route of a path, with the part after its prefix, or none when the path is unknown.
std::optional<std::pair<const Route*, std::string_view>> routeOf(std::string_view path) {
  for (const auto& row : routes()) {
    if (row.match == PathMatch::exact) {
      if (path == row.path) {
        return std::make_pair(&row, std::string_view());
      }
      continue;
    }
    if (path.substr(0, row.path.size()) != row.path) {
      continue;
    }
    const auto rest = path.substr(row.path.size());
    if (row.match == PathMatch::id ? number(rest).has_value() : findAction(rest) != nullptr) {
      return std::make_pair(&row, rest);
    }
  }
  return std::nullopt;
}

Reply routeOrThrow(ConsoleState& state, const Request& request) {
  const std::string_view target = request.target();
  if (target.empty() || target.front() != '/' || !printable(target)) {
    return answer(errorResponse(request, http::status::bad_request, "the target must be a path"));
  }
  if (auto refused = refusal(state.settings, request, Access::open)) {
    return answer(std::move(*refused));
  }
  const std::string_view path = target.substr(0, target.find('?'));
  const auto found = routeOf(path);
  if (!found) {
    return answer(errorResponse(request, http::status::not_found, "no such path"));
  }
  const Route& row = *found->first;
  if (request.method() != row.method) {
    auto response = errorResponse(request, http::status::method_not_allowed, "method not allowed");
    response.set(http::field::allow, http::to_string(row.method));
    return answer(std::move(response));
  }
  if (auto refused = refusal(state.settings, request, row.access)) {
    return answer(std::move(*refused));
  }
  return row.handler(state, request, found->second);
}

} // namespace

const std::vector<Route>& routes() {
  using http::verb;
  static const std::vector<Route> table{
      {"/", PathMatch::exact, verb::get, Access::open, &pageRoute},
      {"/healthz", PathMatch::exact, verb::get, Access::open, &healthRoute},
      {"/metrics", PathMatch::exact, verb::get, Access::read, &metricsRoute},
      {"/api/snapshot", PathMatch::exact, verb::get, Access::read, &snapshotRoute},
      {"/api/bundles/", PathMatch::id, verb::get, Access::read, &bundleRoute},
      {"/api/services/", PathMatch::id, verb::get, Access::read, &serviceRoute},
      {"/api/graph.dot", PathMatch::exact, verb::get, Access::read, &dotRoute},
      {"/api/graph.svg", PathMatch::exact, verb::get, Access::read, &svgRoute},
      {"/api/logs", PathMatch::exact, verb::get, Access::read, &logsRoute},
      {"/api/configurations", PathMatch::exact, verb::get, Access::read, &configurationsRoute},
      {"/api/events", PathMatch::exact, verb::get, Access::read, &eventsRoute},
      {"/api/actions/", PathMatch::action, verb::post, Access::action, &actionRoute},
  };
  return table;
}

Reply route(ConsoleState& state, const Request& request) noexcept {
  try {
    return routeOrThrow(state, request);
  } catch (const std::exception& error) {
    try {
      return answer(errorResponse(request, http::status::internal_server_error, error.what()));
    } catch (...) {
      return answer(Response{http::status::internal_server_error, request.version()});
    }
  } catch (...) {
    return answer(Response{http::status::internal_server_error, request.version()});
  }
}

} // namespace relay::us_container::console
