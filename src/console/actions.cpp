#include "console/actions.h"

#include "text/json_output.h"

#include <boost/beast/http/field.hpp>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace relay::us_container::console {

namespace http = boost::beast::http;

namespace {

constexpr std::size_t maxNameBytes = 4096;

ActionOutcome thrown(const std::function<ActionOutcome()>& body) {
  try {
    return body();
  } catch (const std::exception& failure) {
    return {false, failure.what()};
  } catch (...) {
    return {false, "unknown error"};
  }
}

ActionOutcome reloadAll(const ActionCall& call) {
  return thrown([&]() -> ActionOutcome {
    call.container.reload();
    return {true, {}};
  });
}

ActionOutcome unloadAll(const ActionCall& call) {
  return thrown([&]() -> ActionOutcome {
    call.container.unload();
    const auto held = call.container.listManuallyLoadedServices();
    if (!held.empty()) {
      return {false, std::to_string(held.size()) + " service names are still held"};
    }
    return {true, {}};
  });
}

// The body's id or name, or the answer that refuses it.
std::optional<Response> readBody(const Request& request, Needs needs, ActionCall& call) {
  if (needs == Needs::nothing) {
    return std::nullopt;
  }
  const std::string_view type = request[http::field::content_type];
  if (type.substr(0, type.find(';')) != "application/json") {
    return errorResponse(request, http::status::unsupported_media_type, "the body must be application/json");
  }
  const auto body = nlohmann::json::parse(request.body(), nullptr, false);
  if (needs == Needs::bundleId) {
    if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer() ||
        body["id"].get<long long>() < 0) {
      return errorResponse(request, http::status::bad_request, "the body must be {\"id\": BUNDLE_ID}");
    }
    call.id = static_cast<long>(body["id"].get<long long>());
    return std::nullopt;
  }
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
    return errorResponse(request, http::status::bad_request, "the body must be {\"name\": \"...\"}");
  }
  call.name = body["name"].get<std::string>();
  if (call.name.empty() || call.name.size() > maxNameBytes) {
    return errorResponse(request, http::status::bad_request, "the name must hold 1 to 4096 bytes");
  }
  return std::nullopt;
}

nlohmann::json outcomeJson(const Action& action, const ActionCall& call) {
  nlohmann::json outcome{{"action", std::string(action.name)}};
  if (action.needs == Needs::bundleId) {
    outcome["id"] = call.id;
  } else if (action.needs == Needs::name) {
    outcome["name"] = call.name;
  }
  return outcome;
}

} // namespace

const std::vector<Action>& actions() {
  static const std::vector<Action> table{
      {"start", Needs::bundleId, [](const ActionCall& c) { return startBundleById(c.container, c.id); }},
      {"stop", Needs::bundleId, [](const ActionCall& c) { return stopBundleById(c.container, c.id); }},
      {"restart", Needs::bundleId, [](const ActionCall& c) { return restartBundleById(c.container, c.id); }},
      {"start-named", Needs::name, [](const ActionCall& c) { return startBundleNamed(c.container, c.name); }},
      {"uninstall", Needs::bundleId,
       [](const ActionCall& c) { return uninstallBundleById(c.container, c.id); }},
      {"update", Needs::bundleId, [](const ActionCall& c) { return updateBundleById(c.container, c.id); }},
      {"reload", Needs::nothing, &reloadAll},
      {"unload", Needs::nothing, &unloadAll},
      {"load-service", Needs::name,
       [](const ActionCall& c) { return loadServiceNamed(c.container, c.name); }},
      {"unload-service", Needs::name,
       [](const ActionCall& c) { return unloadServiceNamed(c.container, c.name); }},
  };
  return table;
}

const Action* findAction(std::string_view name) {
  for (const auto& action : actions()) {
    if (action.name == name) {
      return &action;
    }
  }
  return nullptr;
}

Reply runAction(ConsoleState& state, const Request& request, const Action& action) {
  ActionCall call{state.container, 0, {}};
  if (auto refused = readBody(request, action.needs, call)) {
    return Reply{std::move(*refused), false, std::nullopt, std::nullopt};
  }
  const unsigned version = request.version();
  const bool keepAlive = request.keep_alive();
  auto outcome = std::make_shared<const nlohmann::json>(outcomeJson(action, call));
  Deferred deferred;
  deferred.bound = state.options.limits.actionAnswer;
  deferred.begin = [&state, &action, call = std::move(call), outcome, version,
                    keepAlive](const std::function<void(Response)>& done) {
    const bool queued = state.worker.submit([&state, &action, call, outcome, version, keepAlive, done] {
      const auto before = state.logs.lastSequence();
      const ActionOutcome result = action.call(call);
      nlohmann::json answer = *outcome;
      answer["ok"] = result.ok;
      answer["reason"] = result.reason;
      state.hub.publish("action", detail::jsonOutputText(answer, -1));
      nlohmann::json records = nlohmann::json::array();
      for (const auto& entry : state.logs.since(before, std::this_thread::get_id())) {
        records.push_back(nlohmann::json::parse(entryJson(entry)));
      }
      answer["records"] = std::move(records);
      // The snapshot after an action is taken at once, so that the next read finds it.
      state.snapshots.refresh();
      done(makeResponse(version, keepAlive, result.ok ? http::status::ok : http::status::conflict,
                        "application/json", detail::jsonOutputText(answer, -1)));
    });
    if (!queued) {
      done(errorResponse(version, keepAlive, http::status::service_unavailable, "the console is stopping"));
    }
  };
  deferred.late = [&state, outcome, version, keepAlive] {
    nlohmann::json answer = *outcome;
    answer["ok"] = false;
    answer["running"] = true;
    answer["reason"] = "still running after " + std::to_string(state.options.limits.actionAnswer.count()) +
                       " ms; its outcome comes as an action event";
    return makeResponse(version, keepAlive, http::status::accepted, "application/json",
                        detail::jsonOutputText(answer, -1));
  };
  return Reply{Response{}, false, std::nullopt, std::move(deferred)};
}

} // namespace relay::us_container::console
