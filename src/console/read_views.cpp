#include "console/read_views.h"

#include "text/json_output.h"

#include <relay/us_container/configurations.h>
#include <relay/us_container/inspection.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>

namespace relay::us_container::console {

namespace http = boost::beast::http;

namespace {

using Render = std::function<Response(const CachedSnapshot&)>;

Response json(unsigned version, bool keepAlive, std::string body) {
  return makeResponse(version, keepAlive, http::status::ok, "application/json", std::move(body));
}

// Answers from a snapshot no older than the container's last change, taken off the serving
// threads; when none comes within the limit, from the latest one, marked as such.
Reply fromSnapshot(ConsoleState& state, Render render) {
  if (!state.snapshots.stale()) {
    return Reply{render(*state.snapshots.latest()), false, std::nullopt, std::nullopt};
  }
  auto shared = std::make_shared<const Render>(std::move(render));
  Deferred deferred;
  deferred.bound = state.options.limits.freshSnapshot;
  deferred.begin = [&state, shared](const std::function<void(Response)>& done) {
    state.snapshots.whenFresh(
        [shared, done](std::shared_ptr<const CachedSnapshot> snapshot) { done((*shared)(*snapshot)); });
  };
  deferred.late = [&state, shared] {
    auto response = (*shared)(*state.snapshots.latest());
    response.set("Relay-Snapshot-Stale", "1");
    return response;
  };
  return Reply{Response{}, false, std::nullopt, std::move(deferred)};
}

} // namespace

Response configurationsView(ConsoleState& state, const Request& request) {
  const auto records = listConfigurations(state.container);
  std::string body = std::string("{\"available\":") + (records ? "true" : "false") + ",\"configurations\":[";
  if (records) {
    for (std::size_t index = 0; index < records->size(); ++index) {
      body += (index == 0 ? "" : ",") + toJson((*records)[index]);
    }
  }
  body += "]}";
  return json(request.version(), request.keep_alive(), std::move(body));
}

Reply snapshotView(ConsoleState& state, const Request& request) {
  const unsigned version = request.version();
  const bool keepAlive = request.keep_alive();
  return fromSnapshot(state, [version, keepAlive](const CachedSnapshot& snapshot) {
    auto response = json(version, keepAlive, snapshot.json());
    response.set("Relay-Last-Event-Id", std::to_string(snapshot.lastEvent));
    return response;
  });
}

Reply bundleView(ConsoleState& state, const Request& request, long id) {
  const unsigned version = request.version();
  const bool keepAlive = request.keep_alive();
  return fromSnapshot(state, [version, keepAlive, id](const CachedSnapshot& snapshot) {
    const auto found = snapshot.bundleAt.find(id);
    if (found == snapshot.bundleAt.end()) {
      return errorResponse(version, keepAlive, http::status::not_found, "no bundle with that id");
    }
    const BundleView& bundle = snapshot.snapshot.bundles[found->second];
    return json(version, keepAlive, toJson(bundle, -1, true));
  });
}

Reply serviceView(ConsoleState& state, const Request& request, long id) {
  const unsigned version = request.version();
  const bool keepAlive = request.keep_alive();
  return fromSnapshot(state, [version, keepAlive, id](const CachedSnapshot& snapshot) {
    const auto found = snapshot.serviceAt.find(id);
    if (found == snapshot.serviceAt.end()) {
      return errorResponse(version, keepAlive, http::status::not_found, "no service with that id");
    }
    return json(version, keepAlive, toJson(snapshot.snapshot.services[found->second], -1));
  });
}

Reply graphView(ConsoleState& state, const Request& request, bool svg) {
  const unsigned version = request.version();
  const bool keepAlive = request.keep_alive();
  return fromSnapshot(state, [&state, version, keepAlive, svg](const CachedSnapshot& snapshot) {
    if (!svg) {
      return makeResponse(version, keepAlive, http::status::ok, "text/vnd.graphviz; charset=utf-8",
                          snapshot.dot());
    }
    if (!GraphSvg::available) {
      return errorResponse(
          version, keepAlive, http::status::not_implemented,
          "this console was built without Graphviz: /api/graph.dot has the graph as DOT text");
    }
    try {
      return makeResponse(version, keepAlive, http::status::ok, "image/svg+xml",
                          state.graph.render(snapshot.dot()));
    } catch (const std::exception& error) {
      return errorResponse(version, keepAlive, http::status::internal_server_error, error.what());
    }
  });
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
  return json(request.version(), request.keep_alive(), body);
}

Response metricsView(ConsoleState& state, const Request& request) {
  state.snapshots.refresh();
  return makeResponse(request, http::status::ok, "text/plain; version=0.0.4; charset=utf-8",
                      state.metrics.text(state.snapshots.latest()->snapshot));
}

Response healthView(ConsoleState& state, const Request& request) {
  const bool watching = state.options.watcher != nullptr && state.options.watcher->watching();
  return json(request.version(), request.keep_alive(),
              detail::jsonOutputText({{"status", "ok"}, {"watching", watching}}, -1));
}

} // namespace relay::us_container::console
