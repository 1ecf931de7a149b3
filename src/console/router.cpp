#include "console/router.h"

#include "console/actions.h"
#include "console/page.h"
#include "console/read_views.h"
#include "console/request_guard.h"
#include "console/token.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <string_view>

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

struct Route {
  Access access = Access::open;
  http::verb method = http::verb::get;
};

// The access and method of a path, or none when the path is unknown.
std::optional<Route> routeOf(std::string_view path) {
  constexpr std::string_view actions = "/api/actions/";
  if (path == "/" || path == "/healthz") {
    return Route{Access::open, http::verb::get};
  }
  if (path == "/metrics" || path == "/api/snapshot" || path == "/api/graph.dot" || path == "/api/graph.svg" ||
      path == "/api/logs" || path == "/api/events") {
    return Route{Access::read, http::verb::get};
  }
  for (const std::string_view prefix :
       {std::string_view("/api/bundles/"), std::string_view("/api/services/")}) {
    if (path.substr(0, prefix.size()) == prefix && number(path.substr(prefix.size()))) {
      return Route{Access::read, http::verb::get};
    }
  }
  if (path.substr(0, actions.size()) == actions && knownAction(std::string(path.substr(actions.size())))) {
    return Route{Access::action, http::verb::post};
  }
  return std::nullopt;
}

Reply answer(Response response) {
  return Reply{std::move(response), false, std::nullopt};
}

Reply dispatch(ConsoleState& state, const Request& request, std::string_view path) {
  if (path == "/") {
    return answer(pageResponse(request, makeToken().substr(0, 32)));
  }
  if (path == "/healthz") {
    return answer(healthView(state, request));
  }
  if (path == "/metrics") {
    return answer(metricsView(state, request));
  }
  if (path == "/api/snapshot") {
    return answer(snapshotView(state, request));
  }
  if (path == "/api/graph.dot" || path == "/api/graph.svg") {
    return answer(graphView(state, request, path == "/api/graph.svg"));
  }
  if (path == "/api/logs") {
    return answer(logView(state, request));
  }
  if (path == "/api/events") {
    Reply reply{Response{}, true, std::nullopt};
    if (request.count("Last-Event-ID") > 0) {
      reply.after = number(request["Last-Event-ID"]);
      if (!reply.after) {
        return answer(
            errorResponse(request, http::status::bad_request, "Last-Event-ID must be an event's id"));
      }
    }
    return reply;
  }
  constexpr std::string_view bundles = "/api/bundles/";
  constexpr std::string_view services = "/api/services/";
  if (path.substr(0, bundles.size()) == bundles) {
    return answer(bundleView(state, request, static_cast<long>(*number(path.substr(bundles.size())))));
  }
  if (path.substr(0, services.size()) == services) {
    return answer(serviceView(state, request, static_cast<long>(*number(path.substr(services.size())))));
  }
  if (state.options.readOnly) {
    return answer(errorResponse(request, http::status::forbidden, "the console is read-only"));
  }
  return answer(
      runAction(state, request, std::string(path.substr(std::string_view("/api/actions/").size()))));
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
  const auto route = routeOf(path);
  if (!route) {
    return answer(errorResponse(request, http::status::not_found, "no such path"));
  }
  if (request.method() != route->method) {
    auto response = errorResponse(request, http::status::method_not_allowed, "method not allowed");
    response.set(http::field::allow, route->method == http::verb::get ? "GET" : "POST");
    return answer(std::move(response));
  }
  if (auto refused = refusal(state.settings, request, route->access)) {
    return answer(std::move(*refused));
  }
  return dispatch(state, request, path);
}

} // namespace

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
