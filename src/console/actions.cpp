#include "console/actions.h"

#include <boost/beast/http/field.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <string_view>
#include <thread>

namespace relay::us_container::console {

namespace http = boost::beast::http;

namespace {

constexpr std::array<std::string_view, 7> actionNames{"start",  "stop",         "restart",       "reload",
                                                      "unload", "load-service", "unload-service"};

bool takesName(const std::string& action) {
  return action != "reload" && action != "unload";
}

void call(MicroServicesContainer& container, const std::string& action, const std::string& name) {
  if (action == "start") {
    container.startBundle(name);
  } else if (action == "stop") {
    container.stopBundle(name);
  } else if (action == "restart") {
    container.restartBundle(name);
  } else if (action == "reload") {
    container.reload();
  } else if (action == "unload") {
    container.unload();
  } else if (action == "load-service") {
    container.loadService(name);
  } else {
    container.unloadService(name);
  }
}

constexpr std::size_t maxNameBytes = 4096;

} // namespace

bool knownAction(const std::string& action) {
  for (const auto name : actionNames) {
    if (name == action) {
      return true;
    }
  }
  return false;
}

Response runAction(ConsoleState& state, const Request& request, const std::string& action) {
  std::string name;
  if (takesName(action)) {
    const std::string_view type = request[http::field::content_type];
    if (type.substr(0, type.find(';')) != "application/json") {
      return errorResponse(request, http::status::unsupported_media_type,
                           "the body must be application/json");
    }
    const auto body = nlohmann::json::parse(request.body(), nullptr, false);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
      return errorResponse(request, http::status::bad_request, "the body must be {\"name\": \"...\"}");
    }
    name = body["name"].get<std::string>();
    if (name.empty() || name.size() > maxNameBytes) {
      return errorResponse(request, http::status::bad_request, "the name must hold 1 to 4096 bytes");
    }
  }
  const auto before = state.logs.lastSequence();
  bool ok = true;
  std::string error;
  try {
    call(state.container, action, name);
  } catch (const std::exception& failure) {
    ok = false;
    error = failure.what();
  } catch (...) {
    ok = false;
    error = "unknown error";
  }
  nlohmann::json outcome{{"action", action}, {"name", name}, {"ok", ok}, {"error", error}};
  state.hub.publish("action", outcome.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::string records = "[";
  for (const auto& entry : state.logs.since(before, std::this_thread::get_id())) {
    records += records.size() > 1 ? "," : "";
    records += entryJson(entry);
  }
  records += "]";
  outcome["records"] = nlohmann::json::parse(records);
  return makeResponse(request, http::status::ok, "application/json",
                      outcome.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace relay::us_container::console
