#include "console/read_views.h"

#include <relay/us_container/inspection.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace relay::us_container::console {

namespace http = boost::beast::http;

namespace {

std::string dumped(const nlohmann::json& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Response json(const Request& request, const std::string& body) {
  return makeResponse(request, http::status::ok, "application/json", body);
}

} // namespace

Response snapshotView(ConsoleState& state, const Request& request) {
  const auto lastEvent = state.hub.lastId();
  auto response = json(request, toJson(takeSnapshot(state.container, state.options.filterTable), -1));
  response.set("Relay-Last-Event-Id", std::to_string(lastEvent));
  return response;
}

Response bundleView(ConsoleState& state, const Request& request, long id) {
  Snapshot snapshot = takeSnapshot(state.container, state.options.filterTable);
  const auto found = std::find_if(snapshot.bundles.begin(), snapshot.bundles.end(),
                                  [id](const BundleView& bundle) { return bundle.id == id; });
  if (found == snapshot.bundles.end()) {
    return errorResponse(request, http::status::not_found, "no bundle with that id");
  }
  const std::string explanation = toText(found->filter, "");
  Snapshot one;
  one.containerBundle = snapshot.containerBundle;
  one.bundles.push_back(std::move(*found));
  nlohmann::json bundle = nlohmann::json::parse(toJson(one, -1))["bundles"][0];
  bundle["explanation"] = explanation;
  return json(request, dumped(bundle));
}

Response serviceView(ConsoleState& state, const Request& request, long id) {
  Snapshot snapshot = takeSnapshot(state.container, state.options.filterTable);
  const auto found = std::find_if(snapshot.services.begin(), snapshot.services.end(),
                                  [id](const ServiceView& service) { return service.id == id; });
  if (found == snapshot.services.end()) {
    return errorResponse(request, http::status::not_found, "no service with that id");
  }
  Snapshot one;
  one.containerBundle = snapshot.containerBundle;
  one.services.push_back(std::move(*found));
  return json(request, dumped(nlohmann::json::parse(toJson(one, -1))["services"][0]));
}

Response graphView(ConsoleState& state, const Request& request, bool svg) {
  const std::string dot = toDot(takeSnapshot(state.container, state.options.filterTable));
  if (!svg) {
    return makeResponse(request, http::status::ok, "text/vnd.graphviz; charset=utf-8", dot);
  }
  return makeResponse(request, http::status::ok, "image/svg+xml", state.graph.render(dot));
}

Response logView(ConsoleState& state, const Request& request) {
  std::string body = "{\"records\":[";
  bool first = true;
  for (const auto& entry : state.logs.entries()) {
    body += first ? "" : ",";
    body += entryJson(entry);
    first = false;
  }
  body += "]}";
  return json(request, body);
}

Response metricsView(ConsoleState& state, const Request& request) {
  return makeResponse(request, http::status::ok, "text/plain; version=0.0.4; charset=utf-8",
                      state.metrics.text(takeSnapshot(state.container, state.options.filterTable)));
}

Response healthView(ConsoleState& state, const Request& request) {
  const bool watching = state.options.watcher != nullptr && state.options.watcher->watching();
  return json(request, dumped({{"status", "ok"}, {"watching", watching}}));
}

} // namespace relay::us_container::console
